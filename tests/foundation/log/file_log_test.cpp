// The file log and its rotation into gzip archives, and the console copy.
#include "foundation/log/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <regex>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/log_rotation.h"
#include "foundation/streams/gzip_writer.h"
#include "foundation/text/strings.h"
#include "support/log_archives.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::folder_names;
using test::read_file;
using test::read_gzip_file;
using test::ScratchDirectory;
using test::write_file;

// The lines each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Writes `count` lines named after the batch and answers them.
std::vector<std::string> write_batch(Log& log, const std::string& batch, int count = 16) {
    // The log looks at the file's size after sixteen lines, so a batch of the default count brings
    // one rotation when the maximum is tiny.
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(batch + " line " + std::to_string(i));
        log.write(lines.back());
    }
    return lines;
}

// Sends this process's standard output into a file while it lives.
class StandardOutputToFile {
public:
    explicit StandardOutputToFile(const std::string& path) {
        // Text still in the stdio buffer belongs to the old output. Without this flush it would
        // end up in the file.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StandardOutputToFile() {
        // The flush has to come before the descriptor is put back, or buffered text would go to
        // the real output and be missing from the file.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    // A duplicate of the original descriptor, which the destructor puts back and then closes.
    int saved_;
};

class FileLogTest : public ::testing::Test {
protected:
    std::string log_path() const { return scratch.file("kelp.log"); }
    // archive(0) is the path with ".0.gz" added and holds the newest lines. Higher numbers are
    // older.
    std::string archive(int n) const { return log_path() + log_archive_suffix(n); }

    // A member of the fixture, so it outlives the logs that a test body makes in it.
    ScratchDirectory scratch;
};

TEST_F(FileLogTest, LinesAppendWithCrLfAndDebugLinesOnlyAtTheVerboseLevel) {
    // The earlier line has to survive, which shows that the log appends to a file it finds and
    // does not empty it.
    write_file(log_path(), "earlier\r\n");
    FileLog log(log_path(), 1048576);
    log.log(kLogDebug, "hidden");
    log.log(kLogWarning, "kept");
    log.set_level(kLogDebug);
    log.log(kLogDebug, "verbose");
    const std::string text = read_file(log_path());
    // The hour is padded with a blank, not a zero, hence the [ 12]. The pattern must match the
    // whole text, so a "hidden" line anywhere would fail it.
    const std::regex shape(
        "earlier\r\n"
        R"(\d{4}-\d\d-\d\d [ 12]\d:\d\d:\d\d \d+ WARNING: kept)"
        "\r\n"
        R"(\d{4}-\d\d-\d\d [ 12]\d:\d\d:\d\d \d+ DEBUG: verbose)"
        "\r\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST_F(FileLogTest, SixteenLinesOverTheMaximumRotateOnceAfterTheSixteenth) {
    FileLog log(log_path(), 64);
    // Fifteen lines come to 215 bytes, well over the maximum of 64, yet nothing is rotated,
    // because the size is not looked at before the sixteenth line.
    std::vector<std::string> first = write_batch(log, "first", 15);
    EXPECT_EQ(folder_names(scratch.path()), std::set<std::string>{"kelp.log"});
    EXPECT_GT(std::filesystem::file_size(log_path()), 64u);
    first.push_back("first line 15");
    log.write(first.back());
    // Waits until the compression has ended. Before that the archive may not be there yet.
    log.finish_archiving();
    EXPECT_EQ(folder_names(scratch.path()), (std::set<std::string>{"kelp.log", "kelp.log.0.gz"}));
    EXPECT_EQ(read_file(log_path()), "");
    // The archive is a plain gzip file.
    const test::ProgramResult unpacked = test::run_program("/bin/gzip", {"-dc", archive(0)});
    EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, crlf_lines(first));

    // The second rotation moves the first archive from 0 to 1 and puts the new lines at 0.
    const std::vector<std::string> second = write_batch(log, "second");
    log.finish_archiving();
    EXPECT_EQ(read_gzip_file(archive(0)), crlf_lines(second));
    EXPECT_EQ(read_gzip_file(archive(1)), crlf_lines(first));
    EXPECT_EQ(folder_names(scratch.path()).size(), 3u);
}

TEST_F(FileLogTest, FileAtTheMaximumIsRotatedWhenTheLogIsMade) {
    const std::string full(100, 'x');
    // One byte below the maximum and exactly at it: 99 bytes stay in the log, 100 are rotated.
    for (std::size_t size : {99u, 100u}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(archive(0));
        write_file(log_path(), full.substr(0, size));
        // No line is written in this test, so the rotation can only come from the constructor.
        FileLog log(log_path(), 100);
        log.finish_archiving();
        const bool rotated = size >= 100;
        EXPECT_EQ(std::filesystem::exists(archive(0)), rotated);
        EXPECT_EQ(read_file(log_path()), rotated ? "" : full.substr(0, size));
        if (rotated) {
            EXPECT_EQ(read_gzip_file(archive(0)), full);
        }
    }
}

TEST_F(FileLogTest, KeepsTenArchivesAtMostNewestFirst) {
    // With a maximum of one byte each batch is enough for a rotation. Waiting after each one keeps
    // a running compression from holding up the next.
    FileLog log(log_path(), 1);
    std::vector<std::vector<std::string>> batches;
    for (int b = 0; b < 12; ++b) {
        batches.push_back(write_batch(log, "batch " + std::to_string(b)));
        log.finish_archiving();
    }
    std::set<std::string> expected{"kelp.log"};
    for (int n = 0; n < 10; ++n) expected.insert("kelp.log" + log_archive_suffix(n));
    EXPECT_EQ(folder_names(scratch.path()), expected);
    // Twelve batches go into ten archives. Archive 0 holds batch 11 and archive 9 holds batch 2,
    // so batches 0 and 1 are gone.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(read_gzip_file(archive(n)), crlf_lines(batches[11 - n])) << n;
}

TEST_F(FileLogTest, RotationShiftsEveryArchiveAndDiscardsTheOldest) {
    EXPECT_EQ(log_archive_suffix(3), ".3.gz");
    // A missing log answers false, and no file is made on the way.
    EXPECT_FALSE(rotate_log_file(log_path()));  // nothing to rotate
    EXPECT_TRUE(folder_names(scratch.path()).empty());

    for (int n = 0; n < 10; ++n) {
        write_file(scratch.file("plain"), "archive " + std::to_string(n));
        ASSERT_TRUE(gzip_file(scratch.file("plain"), archive(n)));
    }
    std::filesystem::remove(scratch.file("plain"));
    // A leftover ".temp" file must not stop the rotation. It is replaced, and its text turns up in
    // no archive.
    write_file(log_path() + ".temp", "left by a failed rotation");
    write_file(log_path(), "current");
    ::chmod(log_path().c_str(), 0600);
    // Called without a FileLog, so nobody starts a new log file afterwards. "archive 0" moves to 1
    // and so on up to "archive 8" at 9, while "archive 9" is dropped.
    EXPECT_TRUE(rotate_log_file(log_path()));
    EXPECT_EQ(read_gzip_file(archive(0)), "current");
    for (int n = 1; n < 10; ++n)
        EXPECT_EQ(read_gzip_file(archive(n)), "archive " + std::to_string(n - 1));
    EXPECT_EQ(folder_names(scratch.path()).size(), 10u);  // no log, no ".temp", no ".10.gz"
    // The archive is as private as the log was.
    EXPECT_EQ(std::filesystem::status(archive(0)).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(FileLogTest, FailedRenameKeepsTheFileGrowing) {
    // A directory with something in it stands where the file would be moved to.
    std::filesystem::create_directory(log_path() + ".temp");
    // A file cannot be renamed onto a directory, and the file inside keeps the directory from
    // being removed as an empty one.
    write_file(log_path() + ".temp/inside", "inside");
    FileLog log(log_path(), 1);
    std::vector<std::string> lines = write_batch(log, "first");
    // The second batch comes after a failed rotation. Both batches must stand in the log in order,
    // so the failure loses no line and does not stop the writing.
    const std::vector<std::string> more = write_batch(log, "second");
    lines.insert(lines.end(), more.begin(), more.end());
    EXPECT_EQ(read_file(log_path()), crlf_lines(lines));
    EXPECT_FALSE(std::filesystem::exists(archive(0)));
}

TEST_F(FileLogTest, FailedCompressionLeavesTheTempFileUntilTheNextRotation) {
    // Archives that cannot be moved or replaced: directories with something inside.
    for (int n = 0; n < 10; ++n) {
        std::filesystem::create_directory(archive(n));
        write_file(archive(n) + "/inside", "inside");
    }
    FileLog log(log_path(), 1);
    const std::vector<std::string> first = write_batch(log, "first");
    log.finish_archiving();
    // The log is moved to ".temp" before it is compressed, so when the archive cannot be made the
    // lines are still there.
    EXPECT_EQ(read_file(log_path() + ".temp"), crlf_lines(first));
    EXPECT_EQ(read_file(log_path()), "");  // a new file was started
    const std::vector<std::string> second = write_batch(log, "second");
    log.finish_archiving();
    // The next rotation moves its file over the old ".temp", so the first batch is lost at this
    // point and only the second remains.
    EXPECT_EQ(read_file(log_path() + ".temp"), crlf_lines(second));
    // The ten directories, the new log and the ".temp" file.
    EXPECT_EQ(folder_names(scratch.path()).size(), 12u);
}

TEST_F(FileLogTest, ConcurrentWritersKeepLinesWholeAcrossRotations) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        // The lines take 40 to 42 bytes with their ends, 49960 in all. That is enough for six
        // rotations of 8192 bytes at most, so the tenth archive is never reached and no line is
        // discarded.
        FileLog log(log_path(), 8192);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    log.write("writer " + std::to_string(t) + " line " + std::to_string(i) +
                              " with some padding text");
                    // Compressions end now and then, so that further rotations come.
                    if (i % 100 == 99) log.finish_archiving();
                }
            });
        for (auto& writer : writers) writer.join();
    }
    ASSERT_FALSE(std::filesystem::exists(archive(9)));  // nothing was discarded
    ASSERT_TRUE(std::filesystem::exists(archive(1)));   // several rotations happened
    std::string all;
    // From the highest number down to 0 and then the live log is the order in which the lines were
    // written.
    for (int n = 9; n >= 0; --n)
        if (std::filesystem::exists(archive(n))) all += read_gzip_file(archive(n));
    all += read_file(log_path());
    // Every line whole, each writer's lines in their order.
    std::vector<int> next(kThreads, 0);
    const std::regex shape(R"(writer (\d) line (\d+) with some padding text)");
    std::size_t position = 0;
    int count = 0;
    while (position < all.size()) {
        const std::size_t end = all.find("\r\n", position);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(position, end - position);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
        const int writer = std::stoi(parts[1].str());
        // Each writer's numbers must run 0, 1, 2 without a gap, whatever the other writers put in
        // between.
        EXPECT_EQ(std::stoi(parts[2].str()), next[writer]++);
        ++count;
        position = end + 2;
    }
    // Lines missing from the end of a writer's run leave no gap, so only the total shows them.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(FileLogTest, WritersWaitOnceTheLinesForASlowFileReachTheirBudget) {
    // A file that takes nothing for a while: a pipe that nobody reads yet.
    ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
    // The reading end is opened first and without blocking. Opening a pipe for writing waits until
    // a reader exists, so the log would otherwise hang when it opens its file.
    const int reader = ::open(log_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    constexpr int kThreads = 4;
    constexpr int kLines = 1000;
    const std::string padding(990, 'x');
    // The maximum of 2^40 bytes keeps rotation out of this test. The pointer lets the log be
    // closed while the reader is still running.
    auto log = std::make_unique<FileLog>(log_path(), std::int64_t{1} << 40);
    std::atomic<int> returned{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log->write(std::to_string(t) + " " + std::to_string(i) + " " + padding);
                ++returned;
            }
        });
    // Until the writers stand still: one blocked on the full pipe, the others on the budget.
    int seen = -1;
    // The writers count as standing still once 300 milliseconds pass in which no write returned.
    // The start at -1 makes the loop run at least once.
    while (seen != returned.load()) {
        seen = returned.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // At most two budgets' worth of lines wait (the batch being written into the pipe and the
    // pending lines behind it, about 1056 lines each), not the four MiB the writers have.
    EXPECT_LT(seen, 2300);

    std::string all;
    ::fcntl(reader, F_SETFL, 0);
    // The reader was set to block just before. Otherwise an empty pipe would give -1 and end the
    // loop while lines are still to come.
    std::thread drain([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
    });
    // The order matters: the writers can finish only while the drain is reading, and the drain
    // sees the end of the pipe only after the log is gone. `all` is not looked at until the drain
    // has been joined.
    for (auto& writer : writers) writer.join();
    log.reset();  // closes the pipe's writing end
    drain.join();
    ::close(reader);
    // Every line whole, each writer's lines in their order.
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (std::size_t position = 0, end; position < all.size(); position = end + 2) {
        end = all.find("\r\n", position);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line = std::string_view(all).substr(position, end - position);
        // The first two blanks part the writer's number, the line's number and the padding, which
        // holds no blank itself.
        const std::size_t blank = line.find(' ');
        const std::size_t second = line.find(' ', blank + 1);
        ASSERT_NE(second, std::string_view::npos) << line.substr(0, 20);
        EXPECT_EQ(line.substr(second + 1), padding);
        const int writer = std::stoi(std::string(line.substr(0, blank)));
        // Guards the index into next, which has one entry for each writer.
        ASSERT_LT(writer, kThreads);
        EXPECT_EQ(std::stoi(std::string(line.substr(blank + 1, second - blank - 1))), next[writer]++);
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(FileLogTest, ConsoleLogWritesEachLineToTheFileAndStandardOutput) {
    const std::string console = scratch.file("console");
    {
        // Made before the log, so it is destroyed after it and anything the log prints on its way
        // out still goes to the file.
        StandardOutputToFile redirect(console);
        ConsoleFileLog log(log_path(), 1048576);
        log.log(kLogError, "to both");
        log.log(kLogDebug, "to neither");
    }
    const std::string text = read_file(log_path());
    EXPECT_TRUE(ends_with(text, " ERROR: to both\r\n")) << text;
    // The console gets the same bytes as the file, with the same time and CR LF, so the line is
    // formatted once for both.
    EXPECT_EQ(read_file(console), text);
}

TEST_F(FileLogTest, FileThatCannotBeOpenedWritesNothingButTheConsoleCopy) {
    const std::string console = scratch.file("console");
    // The folder "missing" does not exist, so the file cannot be opened, and the log must not
    // create the folder either.
    const std::string path = scratch.file("missing/kelp.log");
    {
        StandardOutputToFile redirect(console);
        ConsoleFileLog console_log(path, 1048576);
        console_log.write("echoed");
        FileLog file_log(path, 1048576);
        // A plain FileLog has nowhere else to write, so the line is dropped without an error.
        file_log.write("lost");
    }
    EXPECT_EQ(read_file(console), "echoed\r\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.file("missing")));
}

}  // namespace
}  // namespace kelp
