// The key-value settings file: reading, the sorted sections it writes, and saving
// to disk without ever leaving half a file.
#include "foundation/files/key_value_file.h"

#include <gtest/gtest.h>

#include "foundation/streams/memory_stream.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// Saves into memory so that the tests can compare the exact bytes, CR LF line ends included.
std::string saved(const KeyValueFile& file) {
    MemoryStream out;
    EXPECT_TRUE(file.save(out));
    return out.text();
}

TEST(KeyValueFile, LoadsTrimmedNamesInSectionsAndSkipsComments) {
    // Of the four lines only the second becomes an entry: the first sets the section, the third is
    // a comment and the fourth has no equals sign. The last two are not kept for saving either.
    MemoryStream in("[server]\r\n  pid  =  1234 \r\n; pid=999\r\nno equals sign\r\n");
    KeyValueFile file;
    ASSERT_TRUE(file.load(in));
    EXPECT_EQ(file.entries().size(), 1u);
    // Loading leaves the last section read as the current one, so get finds pid without a call to
    // set_section.
    EXPECT_EQ(file.section(), "server");
    EXPECT_EQ(file.get("pid", "none"), "1234");
    EXPECT_EQ(saved(file), "[server]\r\npid=1234\r\n");
}

TEST(KeyValueFile, SectionWithoutClosingBracketKeepsTheRest) {
    // With no "]" the rest of the line is the section name, here "Run". A bare LF ends a line as
    // well as CR LF does.
    MemoryStream in("[Run\nstart=1\n");
    KeyValueFile file;
    ASSERT_TRUE(file.load(in));
    file.set_section("Run");
    EXPECT_EQ(file.get("start", ""), "1");
}

TEST(KeyValueFile, WritesSectionsInOrderApartByOneEmptyLine) {
    KeyValueFile file;
    file.set_section("b");
    file.set("y", "2");
    file.set_section("a");
    file.set("x", "1");
    file.set_section("");
    file.set("top", "0");
    // Sections were added as b, a and "", but come out sorted. The empty name sorts first and gets
    // no header line; the empty line stands between sections, not after the last.
    EXPECT_EQ(saved(file), "top=0\r\n\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");

    KeyValueFile empty;
    EXPECT_EQ(saved(empty), "");
}

TEST(KeyValueFile, ValuesAreReadAsIntegersAndNamesKeepTheirCase) {
    KeyValueFile file;
    file.set("hex", "0x10");
    file.set("empty", "");
    file.set_int("PID", -42);
    file.set("pid", "7");
    // The 0x prefix is understood, so "0x10" is 16. An empty value counts as no number and gives
    // the default, just like a missing name.
    EXPECT_EQ(file.get_int("hex", 0), 16);
    EXPECT_EQ(file.get_int("empty", 5), 5);
    EXPECT_EQ(file.get_int("missing", 9), 9);
    EXPECT_EQ(file.get("PID", ""), "-42");
    EXPECT_EQ(file.get("pid", ""), "7");
    file.remove("pid");
    // Removing a name that is not there does nothing.
    file.remove("never");
    EXPECT_EQ(file.get("pid", "gone"), "gone");
    file.clear();
    EXPECT_TRUE(file.entries().empty());
}

TEST(KeyValueFileOnDisk, SavesThroughATemporaryFileAndLoadsBack) {
    test::ScratchDirectory dir;
    const std::string path = dir.file("state");
    KeyValueFile file;
    file.set_section("server");
    file.set_int("pid", 1234);
    ASSERT_TRUE(file.save_file(path));
    EXPECT_EQ(test::read_file(path), "[server]\r\npid=1234\r\n");
    // One entry in the directory means that the temporary file has been renamed into place and no
    // second file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    KeyValueFile again;
    ASSERT_TRUE(again.load_file(path));
    EXPECT_EQ(again.get_int("pid", 0), 1234);
    // A failed load also drops what the object held before, so old settings cannot pass for those
    // of the missing file.
    EXPECT_FALSE(again.load_file(dir.file("missing")));
    EXPECT_TRUE(again.entries().empty());
}

TEST(KeyValueFileOnDisk, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
    test::ScratchDirectory dir;
    const std::string target = dir.file("taken");
    std::filesystem::create_directory(target);  // a rename over a directory fails
    KeyValueFile file;
    file.set("a", "1");
    EXPECT_FALSE(file.save_file(target));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    // The one entry is the directory that was in the way; the temporary file has to be removed
    // when the rename fails.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_FALSE(file.save_file(dir.file("no/such/dir/state")));
}

}  // namespace
}  // namespace kelp
