// Rewriting a file through a fresh file beside it and one rename.
#include "foundation/files/file_replacement.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// Counts the direct entries of a directory, which is how the tests notice a fresh file that is
// still there or left behind. The loop variable serves for counting alone, so it is marked to
// avoid an unused warning.
std::size_t entries_in(const std::filesystem::path& directory) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
    return n;
}

TEST(FileReplacement, CommitReplacesTheTargetAndKeepsItsPermissions) {
    ScratchDirectory scratch;
    const std::string target = scratch.file("settings.cfg");
    write_file(target, "old content that is longer than the new one\n");
    // The mode is set explicitly so that the check at the end does not depend on the umask of the
    // test run.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        // The inner block destroys the replacement before the final checks, so they see what
        // remains after its cleanup.
        FileReplacement file(target);
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.stream().write_line("new"));
        // Until the commit, readers see the old file.
        EXPECT_EQ(read_file(target), "old content that is longer than the new one\n");
        // The two entries are the untouched target and the fresh file beside it.
        EXPECT_EQ(entries_in(scratch.path()), 2u);
        EXPECT_TRUE(file.commit());
    }
    // write_line ends the line with CR and LF, and nothing of the longer old content may remain
    // behind it.
    EXPECT_EQ(read_file(target), "new\r\n");
    EXPECT_EQ(entries_in(scratch.path()), 1u);
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask removes the file type bits that stat puts in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(FileReplacement, CreatesAMissingTarget) {
    ScratchDirectory scratch;
    const std::string target = scratch.file("new.cfg");
    FileReplacement file(target);
    ASSERT_TRUE(file.stream().write_string("x"));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(read_file(target), "x");
    EXPECT_FALSE(file.commit()) << "a second commit has nothing to rename";
    EXPECT_EQ(read_file(target), "x");
}

TEST(FileReplacement, AnAbandonedWriteLeavesTheTargetAlone) {
    ScratchDirectory scratch;
    const std::string target = scratch.file("settings.cfg");
    write_file(target, "old");
    {
        // Leaving the block without a commit is the way to abandon a write: the destructor removes
        // the fresh file.
        FileReplacement file(target);
        ASSERT_TRUE(file.stream().write_string("half"));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(FileReplacement, FailsWhenTheDirectoryIsMissingOrTheTargetIsADirectory) {
    ScratchDirectory scratch;
    FileReplacement missing(scratch.file("absent/settings.cfg"));
    EXPECT_FALSE(missing.is_open());
    // The path it tried, for the message.
    EXPECT_TRUE(missing.part_path().starts_with(scratch.file("absent/"))) << missing.part_path();
    // A commit after a failed open reports failure, so a caller that checks commit alone still
    // learns of it.
    EXPECT_FALSE(missing.commit());

    // A file cannot be renamed over a directory, which gives a commit that fails although the
    // opening and the writing went well.
    std::filesystem::create_directory(scratch.path() / "busy");
    write_file(scratch.file("busy/inside"), "inside");
    {
        FileReplacement file(scratch.file("busy"));
        // Opening succeeds because the fresh file is made beside the target; the target itself
        // comes into play at the rename.
        ASSERT_TRUE(file.is_open());
        ASSERT_TRUE(file.stream().write_string("x"));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(read_file(scratch.file("busy/inside")), "inside");
    EXPECT_EQ(entries_in(scratch.path()), 1u) << "the fresh file is deleted after a failed rename";
}

}  // namespace
}  // namespace kelp
