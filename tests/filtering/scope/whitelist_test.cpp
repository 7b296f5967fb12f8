// The whitelist read from its file, written back in its order through a fresh file, its
// checksum over the lines that hold '=', and the editor texts that set its modified flag.
#include "filtering/scope/whitelist.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// Asks with an empty category, so that category items play no part in the answer.
bool matches(const Whitelist& list, const char* url) { return list.matches(Url(url), ""); }

TEST(Whitelist, ReadsIncludesExcludesAndCategoriesWhateverTheSpacing) {
    ScratchDirectory dir;
    // The lines mix line endings, key case and spacing around '='. A value that starts with '@'
    // names a category instead of a URL template.
    write_file(dir.file("whitelist.cfg"), "include = example.com\r\nExclude=example.com/private\ninclude = @News\n");
    Whitelist list;
    EXPECT_FALSE(matches(list, "http://shop.example.com/x")) << "nothing is exempt before the first load";
    list.load(dir.file("whitelist.cfg"));
    EXPECT_TRUE(matches(list, "http://shop.example.com/x"));
    // This URL fits both the include example.com and the exclude example.com/private, so the
    // exclude has to win.
    EXPECT_FALSE(matches(list, "http://example.com/private/y"));
    EXPECT_FALSE(matches(list, "http://other.example/"));
    // Without a category only the templates decide.
    EXPECT_TRUE(list.matches(Url("http://news.example/"), "News"));
    EXPECT_FALSE(matches(list, "http://news.example/"));
    EXPECT_FALSE(list.is_modified());
}

TEST(Whitelist, SavesCategoriesFirstThenTemplatesEachSideInTurn) {
    ScratchDirectory dir;
    const std::string path = dir.file("whitelist.cfg");
    write_file(path, "include = example.com\nExclude=example.com/private\ninclude = @News\n");
    ::chmod(path.c_str(), 0640);
    Whitelist list;
    list.load(path);
    // The text stands for the whole include side, so the category has to be named in it again; the
    // exclude side stays as loaded.
    list.set_include_text("@News\r\nexample.com\r\n");
    EXPECT_TRUE(list.is_modified());
    ASSERT_TRUE(list.save(path));
    EXPECT_FALSE(list.is_modified());
    EXPECT_EQ(read_file(path), "include = @News\r\ninclude = example.com\r\nexclude = example.com/private\r\n");
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also holds the file type, which the mask takes off before the comparison.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the rewritten file keeps its permissions";
}

TEST(Whitelist, ChecksumCountsEveryLineWithAnEqualsSign) {
    ScratchDirectory dir;
    // A new list reads the same path each time, so two checksums can differ only because of the
    // text.
    const auto checksum_of = [&](const std::string& text) {
        write_file(dir.file("w.cfg"), text);
        Whitelist list;
        list.load(dir.file("w.cfg"));
        return list.checksum();
    };
    const std::uint32_t base = checksum_of("include = a.example\nexclude = b.example\n");
    // Zero is what a missing file gives, so a file with items must not produce it here.
    EXPECT_NE(base, 0u);
    EXPECT_EQ(checksum_of("INCLUDE=a.example\n  exclude =  b.example  \n"), base) << "spacing and key case";
    EXPECT_EQ(checksum_of("include = a.example\nno equals sign here\nexclude = b.example\n"), base);
    EXPECT_NE(checksum_of("include = a.example\n# note = x\nexclude = b.example\n"), base)
        << "a line with another key is no item but counts";
    EXPECT_NE(checksum_of("exclude = b.example\ninclude = a.example\n"), base) << "the order counts";
    EXPECT_NE(checksum_of("include = a.example\nexclude = c.example\n"), base);

    Whitelist missing;
    missing.load(dir.file("absent.cfg"));
    EXPECT_EQ(missing.checksum(), 0u);
    EXPECT_FALSE(matches(missing, "http://a.example/"));
}

TEST(Whitelist, EditsMarkItModifiedUntilTheNextLoad) {
    ScratchDirectory dir;
    Whitelist list;
    // Setting an empty text on an empty list still raises the flag: it records the call, not a
    // difference. Loading clears it even when the file does not exist.
    list.set_exclude_text("");
    EXPECT_TRUE(list.is_modified());
    list.load(dir.file("absent.cfg"));
    EXPECT_FALSE(list.is_modified());
    list.set_include_text("a.example\r\n\r\nb.example");
    // The blank line is dropped, and the last line gains the line break it was entered without.
    EXPECT_EQ(list.include_text(), "a.example\r\nb.example\r\n");
    EXPECT_TRUE(matches(list, "http://b.example/"));
}

TEST(Whitelist, AFailedSaveKeepsWhatStoodThereAndTheFlag) {
    ScratchDirectory dir;
    // A directory in the file's place: the fresh file cannot be renamed over it.
    const std::string path = dir.file("whitelist.cfg");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // With an entry inside, the directory cannot be replaced by a rename or removed by a plain
    // rmdir, and reading the entry afterwards shows that save() left it alone.
    write_file(path + "/kept", "x");
    Whitelist list;
    list.set_include_text("new.example");
    EXPECT_FALSE(list.save(path));
    // Nothing reached the file, so clearing the flag would hide that the edit is still unsaved.
    EXPECT_TRUE(list.is_modified());
    EXPECT_EQ(read_file(path + "/kept"), "x");
}

}  // namespace
}  // namespace kelp
