/*
 * Runs the file helpers and the directory listing against real files, and the path helpers against
 * literal strings. A test that touches the disk makes its own scratch directory, acts through a
 * helper, then reads back what is there. Failure is expected as a return value (false, an empty
 * time, a stamp without a file), and what must stay unchanged is checked afterwards. The current
 * directory is shared by the whole process, so the test that changes it has to put it back.
 */
#include "foundation/files/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "foundation/files/directory_listing.h"
#include "foundation/files/paths.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// A directory gives false although the path exists, and a second delete gives false because
// nothing is left to remove.
TEST(Files, ExistenceIsForFilesOnly) {
    ScratchDirectory scratch;
    write_file(scratch.file("a.txt"), "a");
    EXPECT_TRUE(file_exists(scratch.file("a.txt")));
    EXPECT_FALSE(file_exists(scratch.file("b.txt")));
    EXPECT_FALSE(file_exists(scratch.path().string()));
    EXPECT_TRUE(delete_file(scratch.file("a.txt")));
    EXPECT_FALSE(file_exists(scratch.file("a.txt")));
    EXPECT_FALSE(delete_file(scratch.file("a.txt")));
}

TEST(Files, CreateDirectoryMakesOneLevel) {
    ScratchDirectory scratch;
    // The backslash has to be taken off first: it is an ordinary character in a POSIX name, so
    // left on it would make a directory called "logs\" and the check for "logs" would fail.
    EXPECT_TRUE(create_directory(scratch.file("logs") + "\\"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "logs"));
    EXPECT_TRUE(create_directory(scratch.file("data") + "/"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "data"));
    // False means nothing was made: the directory is there already, or its parent is missing and
    // is not created on the way.
    EXPECT_FALSE(create_directory(scratch.file("logs")));
    EXPECT_FALSE(create_directory(scratch.file("missing/child")));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "missing"));
}

TEST(Files, RenameReplacesTheTarget) {
    ScratchDirectory scratch;
    write_file(scratch.file("new"), "new");
    write_file(scratch.file("old"), "old");
    EXPECT_TRUE(rename_file(scratch.file("new"), scratch.file("old")));
    EXPECT_EQ(read_file(scratch.file("old")), "new");
    EXPECT_FALSE(file_exists(scratch.file("new")));
}

TEST(Files, FailedRenameDeletesNothing) {
    ScratchDirectory scratch;
    const std::string source = scratch.file("source");
    write_file(source, "data");
    // A directory in the way, with something inside.
    ASSERT_TRUE(create_directory(scratch.file("target")));
    write_file(scratch.file("target/inside"), "inside");
    // Both sides are read back, because clearing the target before the rename would lose data even
    // though the call reports failure.
    EXPECT_FALSE(rename_file(source, scratch.file("target")));
    EXPECT_EQ(read_file(source), "data");
    EXPECT_EQ(read_file(scratch.file("target/inside")), "inside");
    // A target whose directory is missing.
    EXPECT_FALSE(rename_file(source, scratch.file("nowhere/target")));
    EXPECT_EQ(read_file(source), "data");
    // A missing source leaves the target alone.
    write_file(scratch.file("kept"), "kept");
    EXPECT_FALSE(rename_file(scratch.file("absent"), scratch.file("kept")));
    EXPECT_EQ(read_file(scratch.file("kept")), "kept");
}

TEST(Files, ModificationTimeInLocalTime) {
    ScratchDirectory scratch;
    const std::string path = scratch.file("kelp.cfg");
    write_file(path, "x");
    DateTime when;
    when.set(2007, 2, 8, 9, 5, 3);
    // The fields become seconds, then a file time, and file_modification_time has to turn them
    // back into the same fields, so both directions must agree on the time zone.
    const std::time_t seconds = datetime_to_time(when);
    const std::filesystem::file_time_type stamp =
        std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds));
    std::filesystem::last_write_time(path, stamp);
    EXPECT_EQ(file_modification_time(path), when);
    EXPECT_TRUE(file_modification_time(scratch.file("missing")).is_empty());
}

TEST(Files, StampsTellTwoWritesWithinOneSecondApart) {
    ScratchDirectory scratch;
    const std::string path = scratch.file("kelp.cfg");
    EXPECT_FALSE(file_stamp(path).exists);
    write_file(path, "bind_to = 8080\n");
    // Kept as a fixed reference, because the later writes move the modification time.
    const auto when = std::filesystem::last_write_time(path);
    const FileStamp first = file_stamp(path);
    EXPECT_TRUE(first.exists);
    // The same second, a later nanosecond: only the fine time tells the edit.
    std::filesystem::last_write_time(path, when + std::chrono::nanoseconds(1));
    EXPECT_NE(file_stamp(path), first);
    // The same time to the nanosecond, another length.
    write_file(path, "bind_to = 8081\nx\n");
    // The text grew from 15 to 17 bytes; with the time put back, only the length tells the two
    // apart.
    std::filesystem::last_write_time(path, when);
    EXPECT_NE(file_stamp(path), first);
    write_file(path, "bind_to = 8082\n");
    std::filesystem::last_write_time(path, when);
    // 15 bytes again at the same time, so the stamps are equal although the text differs: a stamp
    // compares time and length, not content.
    EXPECT_EQ(file_stamp(path), first);
}

TEST(Files, CurrentDirectoryCanBeChanged) {
    ScratchDirectory scratch;
    const std::string before = current_directory();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(set_current_directory(scratch.path().string()));
    // canonical resolves symbolic links in the scratch path, as the system does when it reports
    // the current directory.
    EXPECT_EQ(std::filesystem::path(current_directory()), std::filesystem::canonical(scratch.path()));
    EXPECT_TRUE(set_current_directory(before));
    EXPECT_FALSE(set_current_directory(scratch.file("missing")));
    EXPECT_EQ(current_directory(), before);
}

TEST(Files, ProcessIdText) {
    EXPECT_EQ(current_process_id_text(), std::to_string(::getpid()));
}

TEST(Paths, SeparatorsAndAbsolutePaths) {
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_TRUE(is_path_separator('\\'));
    EXPECT_FALSE(is_path_separator(':'));
    EXPECT_TRUE(is_absolute_path("/etc/kelp"));
    EXPECT_TRUE(is_absolute_path("\\kelp"));
    EXPECT_TRUE(is_absolute_path("c:kelp"));
    EXPECT_FALSE(is_absolute_path("logs/kelp.log"));
    EXPECT_FALSE(is_absolute_path(""));
    EXPECT_EQ(strip_trailing_separator("logs\\"), "logs");
    // One separator goes, not the whole run.
    EXPECT_EQ(strip_trailing_separator("logs//"), "logs/");
    EXPECT_EQ(strip_trailing_separator("logs"), "logs");
    EXPECT_EQ(strip_trailing_separator(""), "");
    EXPECT_EQ(native_path("logs\\sub\\kelp.log"), "logs/sub/kelp.log");
}

TEST(DirectoryListing, ListsEveryEntryWithItsKind) {
    ScratchDirectory scratch;
    write_file(scratch.file("a.txt"), "abc");
    ASSERT_TRUE(create_directory(scratch.file("sub")));
    const std::string directory = scratch.path().string() + "\\";

    DirectoryListing listing(directory);
    EXPECT_EQ(listing.last_error(), 0);
    std::map<std::string, DirectoryEntry> entries;
    DirectoryEntry entry;
    while (listing.next(entry)) entries[entry.name()] = entry;
    // Past the end, next keeps returning false and the error stays 0, so the end does not look
    // like a failure.
    EXPECT_FALSE(listing.next(entry));
    EXPECT_EQ(listing.last_error(), 0);

    // The file and the directory made above, plus "." and "..", which the listing does not filter
    // out.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries.count("."));
    EXPECT_TRUE(entries.count(".."));
    EXPECT_TRUE(entries["sub"].is_directory);
    EXPECT_FALSE(entries["a.txt"].is_directory);
    EXPECT_EQ(entries["a.txt"].size, 3u);
    // An entry's path is the directory text as given plus the name, so the backslash survives and
    // native_path is needed before the file can be opened.
    EXPECT_EQ(entries["a.txt"].path(), directory + "a.txt");
    EXPECT_EQ(read_file(native_path(entries["a.txt"].path())), "abc");
}

TEST(DirectoryListing, MissingDirectoryAndClose) {
    ScratchDirectory scratch;
    // One object goes through a failed open, a good open and a close; next gives false while no
    // directory is open, and the failure does not spoil the later open.
    DirectoryListing listing;
    EXPECT_FALSE(listing.open(scratch.file("missing")));
    EXPECT_EQ(listing.last_error(), ENOENT);
    DirectoryEntry entry;
    EXPECT_FALSE(listing.next(entry));

    EXPECT_TRUE(listing.open(scratch.path().string()));
    EXPECT_EQ(listing.directory(), scratch.path().string());
    listing.close();
    EXPECT_FALSE(listing.next(entry));
}

}  // namespace
}  // namespace kelp
