/*
 * Checks how files are opened, read, written and closed through streams, using real files in
 * scratch directories. A stream gets a path and a set of mode flags; when opening fails it keeps
 * the system's error code and an empty path, and later calls on it fail without replacing that
 * code. Results on disk are mostly read back after the stream is closed. Temporary files take the
 * same route, with the added rules that they must be new and disappear with their stream. The last
 * tests cover the error texts and streams made on bare handles.
 */
#include "foundation/files/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/platform/error_text.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// One way of opening a file with its outcome. The error counts when the opening fails and the
// content when it succeeds, so the other of the two is a filler.
struct ModeCase {
    const char* name;
    unsigned mode;
    bool exists_before;
    bool opens;
    int error;              // when it does not open
    const char* content;    // after writing "new" at the start (when it opens)
};

TEST(FileStream, ModesFollowTheCreationRule) {
    // Missing files are made by create or exclusive; truncate alone does not make one. Exclusive
    // refuses an existing file even when create is given too. Writing "new" over "old data"
    // replaces three characters and leaves "new data", truncating first leaves "new", and
    // appending gives "old datanew".
    const ModeCase cases[] = {
        {"read, missing", kModeRead, false, false, ENOENT, nullptr},
        {"write, missing", file_write, false, false, ENOENT, nullptr},
        {"write, existing", file_write, true, true, 0, "new data"},
        {"create, missing", file_write | file_create, false, true, 0, "new"},
        {"create, existing keeps the data", file_write | file_create, true, true, 0, "new data"},
        {"exclusive, missing", file_write | file_exclusive, false, true, 0, "new"},
        {"exclusive, existing", file_write | file_exclusive, true, false, EEXIST, nullptr},
        {"exclusive wins over create", file_write | file_create | file_exclusive, true, false, EEXIST,
         nullptr},
        {"truncate, missing", file_write | file_truncate, false, false, ENOENT, nullptr},
        {"truncate, existing", file_write | file_truncate, true, true, 0, "new"},
        {"rewrite, missing", kModeRewrite, false, true, 0, "new"},
        {"rewrite, existing", kModeRewrite, true, true, 0, "new"},
        {"append, missing", kModeAppend, false, true, 0, "new"},
        {"append, existing", kModeAppend, true, true, 0, "old datanew"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, so a file made by one mode cannot turn a missing case
        // into an existing one.
        ScratchDirectory scratch;
        const std::string path = scratch.file("file");
        if (c.exists_before) write_file(path, "old data");
        FileStream file(path, c.mode);
        EXPECT_EQ(file.is_open(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(file.last_error(), c.error);
            EXPECT_EQ(file.path(), "");
            // A failed opening may neither create the file nor remove one that was there.
            EXPECT_EQ(std::filesystem::exists(path), c.exists_before);
            // The rows that do not open have a null content, which must not reach the comparison
            // below.
            continue;
        }
        EXPECT_EQ(file.last_error(), 0);
        EXPECT_EQ(file.path(), path);
        EXPECT_EQ(file.write("new", 3), 3u);
        // The stream is closed before the file is read back, so the check sees what has reached
        // the file.
        file.close();
        EXPECT_EQ(read_file(path), c.content);
    }
}

TEST(FileStream, MissingFileGivesTheSystemText) {
    ScratchDirectory scratch;
    FileStream file(scratch.file("missing"), kModeRead);
    // The number is ENOENT, the code that goes with the text checked next.
    EXPECT_EQ(file.last_error(), 2);
    EXPECT_EQ(file.error_message(), "No such file or directory");
    // Operations on the failed stream keep the reason.
    char byte;
    EXPECT_EQ(file.read(&byte, 1), 0u);
    // The read could have reported a bad handle instead, which would hide why the file was not
    // opened.
    EXPECT_EQ(file.last_error(), 2);
}

TEST(FileStream, AppendWritesAtTheEndAfterASeekElsewhere) {
    ScratchDirectory scratch;
    const std::string path = scratch.file("kelp.log");
    FileStream log(path, kModeAppend);
    ASSERT_TRUE(log.write_line("first"));
    // The seek itself succeeds and reports position 0, yet the next line lands behind the first:
    // in append mode the system moves to the end before each write.
    EXPECT_EQ(log.seek(0, 0), 0);
    ASSERT_TRUE(log.write_line("second"));
    log.close();
    EXPECT_EQ(read_file(path), "first\r\nsecond\r\n");
}

TEST(FileStream, ReadsSeeksAndTellsTheSize) {
    ScratchDirectory scratch;
    const std::string path = scratch.file("data");
    write_file(path, "hello world");
    FileStream file(path, kModeReadWrite);
    EXPECT_EQ(file.size(), 11);
    // The second argument says where to count from, as in lseek: 0 is the start of the file and 2
    // is its end.
    EXPECT_EQ(file.seek(6, 0), 6);
    char text[5];
    ASSERT_EQ(file.read(text, 5), 5u);
    // The buffer has no terminator, so the length is given along with it.
    EXPECT_EQ(std::string(text, 5), "world");
    EXPECT_EQ(file.read(text, 5), 0u);
    // Reading at the end gives zero bytes with no error, and the error code is what tells this
    // apart from a failed read.
    EXPECT_EQ(file.last_error(), 0);
    // Five back from the end of eleven bytes is position 6, where the "w" stands; writing one byte
    // there moves on to 7.
    EXPECT_EQ(file.seek(-5, 2), 6);
    EXPECT_EQ(file.write("W", 1), 1u);
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.seek(-1, 0), -1);
    EXPECT_EQ(file.last_error(), EINVAL);
    file.close();
    EXPECT_EQ(read_file(path), "hello World");
}

TEST(FileStream, DescriptorsAreCloseOnExec) {
    ScratchDirectory scratch;
    FileStream file(scratch.file("f"), kModeRewrite);
    ASSERT_TRUE(file.is_open());
    // With this flag the descriptor is closed when the process starts another program, so that
    // program does not inherit the open file.
    EXPECT_TRUE(::fcntl(file.handle().fd, F_GETFD) & FD_CLOEXEC);
}

TEST(FileStream, BackslashesSeparateDirectories) {
    ScratchDirectory scratch;
    // The name ends in a backslash, which must count as a separator and not become part of the
    // directory's name.
    ASSERT_TRUE(create_directory(scratch.file("logs") + "\\"));
    FileStream file(scratch.file("logs") + "\\kelp.log", kModeRewrite);
    ASSERT_TRUE(file.is_open());
    file.close();
    // The standard library takes a backslash on this platform as an ordinary character, so finding
    // the file by its parts proves that real directories were used.
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() / "logs" / "kelp.log"));
}

TEST(FileStream, DirectoriesAreRefused) {
    ScratchDirectory scratch;
    FileStream file(scratch.path().string(), kModeRead);
    EXPECT_FALSE(file.is_open());
    // The system lets a directory be opened for reading, so the refusal has to come from a check
    // made by the stream.
    EXPECT_EQ(file.last_error(), EISDIR);
}

TEST(FileStream, OpenClosesTheFileBefore) {
    ScratchDirectory scratch;
    write_file(scratch.file("a"), "a");
    FileStream file(scratch.file("a"), kModeRead);
    ASSERT_TRUE(file.is_open());
    // The failed opening has closed the earlier file as well: the stream does not fall back to
    // what it had.
    EXPECT_FALSE(file.open(scratch.file("missing"), kModeRead));
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(file.open(scratch.file("a"), kModeRead));
    EXPECT_EQ(file.last_error(), 0);
}

TEST(TemporaryFile, UnnamedOneLivesInThePrivateDirectoryUntilClosed) {
    // An empty name together with the temporary flag makes the stream choose a name of its own in
    // the private directory.
    FileStream file("", file_temporary | file_read | file_write);
    ASSERT_TRUE(file.is_open()) << file.error_message();
    // The path is copied now because closing the stream clears it, and the copy is needed to see
    // that the file is gone.
    const std::string path = file.path();
    EXPECT_EQ(directory_of(path), temp_directory());
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(file.write("body", 4), 4u);
    EXPECT_EQ(file.seek(0, 0), 0);
    char text[4];
    EXPECT_EQ(file.read(text, 4), 4u);
    file.close();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(file.path(), "");
}

TEST(TemporaryFile, NamedOneIsNewAndNeverFollowsALink) {
    ScratchDirectory scratch;
    const std::string victim = scratch.file("victim");
    write_file(victim, "precious");
    // An existing file of that name is neither opened nor deleted.
    {
        // A named temporary file must be new. Opening an existing one would also mean deleting it
        // on close, and "precious" would be lost.
        FileStream file(victim, file_temporary | file_write);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.last_error(), EEXIST);
    }
    // Nor is a link planted under the name followed.
    const std::string planted = scratch.file("planted");
    // The link points to an existing file. Following it would open the victim for writing, so the
    // name counts as taken.
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    {
        FileStream file(planted, file_temporary | file_write);
        EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(read_file(victim), "precious");
    // A new name works and the file goes with the stream.
    const std::string fresh = scratch.file("fresh");
    {
        FileStream file(fresh, file_temporary | file_write);
        ASSERT_TRUE(file.is_open());
        EXPECT_TRUE(std::filesystem::exists(fresh));
    }
    // The end of the block closed the stream, and the file went with it without an explicit close.
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(TemporaryFile, PrivateDirectoryBelongsToThisUserAlone) {
    const std::string& directory = temp_directory();
    ASSERT_FALSE(directory.empty());
    // The slash at the end is part of the value, so a file name can be put directly behind it, and
    // directory_of returns its result in the same form.
    EXPECT_EQ(directory.back(), '/');
    // Equal addresses show that both calls refer to one string, so a reference taken once stays
    // good for later use.
    EXPECT_EQ(&temp_directory(), &directory);
    struct stat info;
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // No access for group and others, and the owner check below completes it: a directory of that
    // mode owned by someone else would not be private to this user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(directory_of(temp_file_name()), directory);
}

// One function serves the system's errno values and the program's own codes. Zero means no error
// and has an empty text, and an unknown code is shown by its number, negative ones included.
TEST(ErrorText, OwnCodesErrnoAndUnknownCodes) {
    EXPECT_EQ(win32_error_text(0), "");
    EXPECT_EQ(win32_error_text(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(win32_error_text(EACCES), "Permission denied");
    EXPECT_EQ(win32_error_text(kErrorUnknownHost), "Unknown host");
    EXPECT_EQ(win32_error_text(kErrorTimedOut), "Connection timed out");
    EXPECT_EQ(win32_error_text(kErrorRestartedInServiceMode), "Restarted in service mode");
    EXPECT_EQ(win32_error_text(kErrorStartingService), "Error starting service");
    EXPECT_EQ(win32_error_text(99999), "Unknown Win32 error 99999");
    EXPECT_EQ(win32_error_text(-3), "Unknown Win32 error -3");
}

TEST(HandleStream, InvalidHandleAndStandardStreams) {
    HandleStream none;
    char byte;
    EXPECT_EQ(none.read(&byte, 1), 0u);
    // A stream without a handle reports EBADF itself, unlike a failed FileStream, which keeps the
    // reason of its opening.
    EXPECT_EQ(none.last_error(), EBADF);
    EXPECT_EQ(none.write("x", 1), 0u);
    // The result is true for zero and false for an error code, so a function can set the code and
    // return its success in one statement.
    EXPECT_FALSE(none.set_error(5));
    EXPECT_EQ(none.last_error(), 5);
    EXPECT_TRUE(none.set_error(0));

    // The standard streams are chosen by name and give the descriptors that the system has set up
    // for the process.
    EXPECT_EQ(HandleStream(HandleStream::Standard::output).handle().fd, STDOUT_FILENO);
    EXPECT_EQ(HandleStream(HandleStream::Standard::error).handle().fd, STDERR_FILENO);
}

}  // namespace
}  // namespace kelp
