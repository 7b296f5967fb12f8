// The built-in objects byte for byte, and the exact-case table of the proxy's own names.
#include <string>

#include <gtest/gtest.h>

#include "admin/builtin_objects.h"
#include "admin/page_table.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// Compares the embedded images and the movie with literal byte lists, then checks which names the
// page table finds and which access flags its rows carry. The lists become strings one char at a
// time, so zeros inside them are kept and the comparison covers the full length. The folder icon
// is checked by its header fields instead, and is then written to a scratch directory for an
// external image program to read.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out += static_cast<char>(b);
    return out;
}

TEST(BuiltinObjects, NullGif) {
    EXPECT_EQ(null_gif(), bytes({0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0xFF, 0x00, 0xC0, 0xC0,
                                 0xC0, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                                 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}));
    EXPECT_EQ(null_gif().size(), 43u);
}

TEST(BuiltinObjects, NullSwf) {
    // The fifth byte, 0x1E, is 30, the number of bytes listed here. The check below compares just
    // that low byte of the length, which is enough while the movie stays under 256 bytes.
    EXPECT_EQ(null_swf(), bytes({0x46, 0x57, 0x53, 0x04, 0x1E, 0x00, 0x00, 0x00, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F,
                                 0xA0, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x43, 0x02, 0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00}));
    // The file length written in the header is the movie's own.
    EXPECT_EQ(static_cast<unsigned char>(null_swf()[4]), null_swf().size());
}

TEST(BuiltinObjects, FolderIconIsAGifOfItsSize) {
    const std::string_view icon = folder_gif();
    // A wrong size stops the test here, because the following checks index into the icon and cut
    // pieces from it.
    ASSERT_EQ(icon.size(), 986u);
    EXPECT_EQ(icon.substr(0, 6), "GIF89a");
    // Width and height are 16-bit values with the low byte first, so 17, 0, 14, 0 reads as 17 by
    // 14, the size the image tool must report below.
    EXPECT_EQ(icon.substr(6, 4), bytes({17, 0, 14, 0}));
    // A global table of 256 colours.
    EXPECT_EQ(static_cast<unsigned char>(icon[10]) & 0x87, 0x87);
    // 0x3B is the GIF trailer and a zero byte follows it. The file written below leaves that last
    // byte out, so the tool gets 985 of the 986 bytes.
    EXPECT_EQ(icon.substr(icon.size() - 2), bytes({0x3B, 0x00}));

    // An image tool reads the picture up to its trailer.
    test::ScratchDirectory dir;
    const std::string path = dir.file("folder.gif");
    test::write_file(path, icon.substr(0, icon.size() - 1));
    const test::ProgramResult info = test::run_program("/usr/bin/identify", {"-format", "%m %wx%h", path});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.out, "GIF 17x14");
}

TEST(PageTable, ExactNamesOnly) {
    for (const char* name : {"", "null.gif", "null.jpg", "null.png", "null.bmp", "null.swf", "folder.gif",
                             "report", "reports", "logout", "filters", "update-filter", "new-filter", "add-filter",
                             "whitelist", "update-whitelist", "proxies", "update-proxy-mapping",
                             "add-proxy-mapping", "toggle", "toggle-update", "scheme-not-supported"}) {
        const AdminPageRow* row = find_admin_page(name);
        // The row is dereferenced next, so a missing name has to end the test. The empty name is a
        // real entry too: it is the main page.
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->name, name);
    }
    // Letter case, a second slash, a longer name, a prefix.
    for (const char* name : {"Filters", "NULL.GIF", "/filters", "reportsx", "repor", "update-proxy-mapping2",
                             "null.html"})
        EXPECT_EQ(find_admin_page(name), nullptr) << name;
}

TEST(PageTable, BuiltInObjectsAreForEveryClientAndTheImagesAreOneGif) {
    const AdminPageRow* gif = find_admin_page("null.gif");
    for (const char* name : {"null.gif", "null.jpg", "null.png", "null.bmp", "null.swf", "folder.gif"}) {
        const AdminPageRow* row = find_admin_page(name);
        EXPECT_FALSE(row->own_host) << name;
        EXPECT_FALSE(row->admin) << name;
    }
    // Equal answer members mean that the four image names are served in one way, whatever format
    // the name suggests.
    for (const char* name : {"null.jpg", "null.png", "null.bmp"}) EXPECT_EQ(find_admin_page(name)->answer, gif->answer);
    // These two rows have a flag set, which shows that the false values above are not simply what
    // every row holds.
    EXPECT_TRUE(find_admin_page("")->admin);
    EXPECT_TRUE(find_admin_page("logout")->own_host);
}

}  // namespace
}  // namespace kelp
