/*
 * Checks how paths are joined, split and stripped of extensions, how dotted suffixes are matched,
 * and how temporary names are chosen. Most tests walk a table of literal cases and print the
 * failing input, with slash and backslash both taken as separators. The temporary names alone need
 * the disk, so their test runs in a fixture that makes a directory and removes it afterwards.
 */
#include "foundation/files/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace kelp {
namespace {

// A slash is added only between two non-empty parts that lack a separator; a backslash already
// there stays as it is, and an empty directory leaves the name relative.
TEST(Paths, JoinWritesSlashAndKeepsAGivenSeparator) {
    EXPECT_EQ(join_path("", "a.txt"), "a.txt");
    EXPECT_EQ(join_path("logs", "kelp.log"), "logs/kelp.log");
    EXPECT_EQ(join_path("logs/", "kelp.log"), "logs/kelp.log");
    EXPECT_EQ(join_path("logs\\", "kelp.log"), "logs\\kelp.log");
    EXPECT_EQ(join_path("/", "tmp"), "/tmp");
}

// The separator stays with the directory part, so directory plus name gives back the whole path:
// "a\b/c" splits into "a\b/" and "c".
TEST(Paths, SplitAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"logs/kelp.log", "logs/", "kelp.log"},
        {"logs\\kelp.log", "logs\\", "kelp.log"},
        {"c:\\data/sub\\file.txt", "c:\\data/sub\\", "file.txt"},
        {"a\\b/c", "a\\b/", "c"},
        {"kelp.cfg", "", "kelp.cfg"},
        {"logs\\", "logs\\", ""},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both start as "x" to show that split_path overwrites them even when a part is empty.
        std::string directory = "x", name = "x";
        split_path(c.path, directory, name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
        EXPECT_EQ(file_name_of(c.path), c.name) << c.path;
    }
    EXPECT_EQ(last_separator_index("a/b\\c"), 3u);
    EXPECT_EQ(last_separator_index("a\\b/c"), 3u);
    EXPECT_EQ(last_separator_index("abc"), npos);
}

// A dot counts only after the last separator, so "/dir.x/file" has no extension. Only the last dot
// counts, so "file.tar.gz" gives "gz" and leaves "file.tar". A final dot gives an empty extension
// but is still stripped, and ".profile" is all extension with nothing left.
TEST(Paths, ExtensionsStopAtTheFileName) {
    struct Case {
        const char* path;
        const char* extension;
        const char* stripped;
    };
    const Case cases[] = {
        {"c:\\dir.x\\file", "", "c:\\dir.x\\file"},
        {"/dir.x/file", "", "/dir.x/file"},
        {"file.tar.gz", "gz", "file.tar"},
        {"logs\\kelp.log", "log", "logs\\kelp"},
        {"dir/name.", "", "dir/name"},
        {"noext", "", "noext"},
        {".profile", "profile", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
        EXPECT_EQ(strip_extension(c.path), c.stripped) << c.path;
    }
    EXPECT_EQ(append_char("logs", '/'), "logs/");
}

// The text must end in the suffix, ignoring case, with a dot in front that may come from either
// argument: "picture.GIF" matches both "gif" and ".gif". Something must stand before that dot, so
// equal texts fail, as does "badexample.com", where a "d" comes before the suffix. An empty suffix
// matches any of the texts tried, even an empty one.
TEST(Paths, DottedSuffixTest) {
    struct Case {
        const char* text;
        const char* suffix;
        bool expected;
    };
    const Case cases[] = {
        {"www.example.com", "example.com", true},
        {"a.b.EXAMPLE.com", "example.COM", true},
        {"example.com", "example.com", false},
        {"badexample.com", "example.com", false},
        {"picture.GIF", "gif", true},
        {"picture.GIF", ".gif", true},
        {"gif", "gif", false},
        {"agif", "gif", false},
        {"anything", "", true},
        {"", "", true},
        {"", "com", false},
        {"x.com", ".com", true},
        {".com", ".com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_in_domain(c.text, c.suffix), c.expected) << c.text << " in " << c.suffix;
    }
}

class TempDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-paths-XXXXXX").string();
        // mkdtemp writes the chosen name into the buffer it is given, so the pattern has to be a
        // writable string and is copied to directory_ only after success.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string directory_;
};

TEST_F(TempDirectory, TemporaryNamesDifferAndLieInTheDirectory) {
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string path = temp_file_name(directory_);
        EXPECT_EQ(directory_of(path), directory_ + "/");
        const std::string name = file_name_of(path);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(name.rfind('P', 0), 0u) << name;
        EXPECT_NE(name.find('T'), std::string::npos) << name;
        EXPECT_NE(name.find('C'), std::string::npos) << name;
        EXPECT_NE(name.find('N'), std::string::npos) << name;
        // The call only proposes a name; the file is not created until the open below.
        EXPECT_FALSE(std::filesystem::exists(path));
        // Taking the name makes the next call pass over it.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        names.insert(path);
    }
    // The set folds duplicates, so 50 elements prove that no name came twice.
    EXPECT_EQ(names.size(), 50u);
}

}  // namespace
}  // namespace kelp
