// The traffic logger on a clock of the test's own and a timer without a thread: hand-overs
// into hourly records, the day file, the day roll at midnight, reopening, the deletion of
// old files, failed writes, the flush task's rhythm, the budget of records and many
// workers at once.
#include "engine/traffic/traffic_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/traffic/traffic_files.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"
#include "support/scoped_time_zone.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

Date day(int year, int month, int d) {
    Date date;
    date.set(year, month, d);
    return date;
}

// The fields are read in the time zone in force at the call, so 09:15 means 09:15 CET only once
// the fixture's zone is set.
std::time_t local(int year, int month, int d, int hour, int minute = 0, int second = 0) {
    DateTime time;
    time.set(year, month, d, hour, minute, second);
    return datetime_to_time(time);
}

// Member order matters beyond the zone: the logger comes last, so it is destroyed first, while the
// timer it was given and the clock value its callback reads still exist.
class TrafficLoggerTest : public ::testing::Test {
protected:
    void set_time(std::time_t time) { now = time; }
    std::string dir() const { return folder.path().string(); }
    // A file that does not exist reads as empty text, which the tests use to tell that nothing was
    // written.
    std::string day_file(const Date& date) const { return read_file(traffic_file_path(dir(), date)); }

    // Central European time with its summer time rule (no zone files needed); first, so
    // that the logger's day is taken in it.
    test::ScopedTimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    test::LogCapture log;
    ScratchDirectory folder;
    // Atomic because the logger may ask for the time from several threads at once, as in the test
    // with many workers. The start in hour 9 is why the expected lines have nine commas before the
    // first number.
    std::atomic<std::time_t> now{local(2026, 3, 6, 9, 15)};
    // With no thread behind the timer, a flush happens only where a test asks for one, so the file
    // contents are predictable.
    TimerService timer{TimerService::steady_clock_ms, false};
    TrafficLogger logger{&timer, [this] { return now.load(); }};
};

TEST_F(TrafficLoggerTest, HandOversFormOneRecordPerHostAndUserWithItsHours) {
    logger.init(dir());
    EXPECT_EQ(logger.directory(), dir());
    logger.record("a.example", "", "", 0, 0);      // nothing at all
    logger.record("", "bob", "", 100, 100);        // no host
    logger.record("a.example", "", "", 0.5, 0.5);  // less than a byte either way
    // A loopback address counts as the local user, so this record gets no user line in the file.
    logger.record("b.example", "127.0.0.1", "", 0, 1);
    logger.record("a.example", "Bob", "", 1500, 40);
    set_time(local(2026, 3, 6, 10, 59, 59));
    // Same pair as "Bob" above, since users are compared in lower case: 1500 + 300 gives 1800 over
    // hours 9 and 10, with 2 connects, and the category comes from this later call.
    logger.record("a.example", "bob", "news", 300, 0);
    logger.record("a.example", "alice", "", 7, 7);
    logger.write_changes();
    // Records are sorted by host and then user, not by arrival: alice comes before bob although
    // she was handed over last.
    EXPECT_EQ(day_file(day(2026, 3, 6)),
              "host = a.example\r\nuser = alice\r\nread = 7:,,,,,,,,,,7\r\nwritten = 7:,,,,,,,,,,7\r\n"
              "connects = 1\r\n\r\n"
              "host = a.example\r\nuser = bob\r\ncategory = news\r\nread = 1800:,,,,,,,,,1500,300\r\n"
              "written = 40:,,,,,,,,,40\r\nconnects = 2\r\n\r\n"
              "host = b.example\r\nread = :\r\nwritten = 1:,,,,,,,,,1\r\nconnects = 1\r\n\r\n");

    // Nothing changed since: the file is not written again.
    std::filesystem::remove(traffic_file_path(dir(), day(2026, 3, 6)));
    logger.write_changes();
    EXPECT_TRUE(day_file(day(2026, 3, 6)).empty());
    logger.close();
    EXPECT_TRUE(logger.directory().empty());
}

TEST_F(TrafficLoggerTest, HoursFollowTheLocalClockAcrossDaylightSavingTime) {
    // Clocks go from 02:00 to 03:00 on this day: 40 minutes after 01:30 it is 03:10.
    set_time(local(2026, 3, 29, 1, 30));
    logger.init(dir());
    logger.record("a.example", "", "", 100, 0);
    set_time(now + 2400);
    logger.record("a.example", "", "", 7, 0);
    // One hour after 03:10 is 04:10, so hour 2, which this day does not have, stays empty.
    set_time(now + 3600);
    logger.record("a.example", "", "", 1, 0);
    const std::vector<TrafficRecord> records = logger.records();
    // An assertion that stops the test, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes_read.hourly[1], 100);
    EXPECT_EQ(records[0].bytes_read.hourly[3], 7);
    EXPECT_EQ(records[0].bytes_read.hourly[4], 1);
    EXPECT_EQ(records[0].bytes_read.total, 108);
}

TEST_F(TrafficLoggerTest, ClosedLoggerCountsNothing) {
    // Handed over before init, so it must not turn up once the logger opens.
    logger.record("a.example", "", "", 10, 10);
    logger.init(dir());
    logger.close();
    logger.record("a.example", "", "", 10, 10);
    EXPECT_TRUE(logger.records().empty());
    // Opening and closing without any counts leaves no empty day file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(TrafficLoggerTest, ReopeningTheSameDayAddsToItsFile) {
    logger.init(dir());
    logger.record("a.example", "", "", 100, 10);
    // No write_changes here: close itself has to write the pending counts, and it must finish
    // before the next logger reads the file.
    logger.close();
    // A restart: another logger on the same directory.
    TrafficLogger again(&timer, [this] { return now.load(); });
    again.init(dir());
    again.record("a.example", "", "", 50, 5);
    again.close();
    EXPECT_EQ(day_file(day(2026, 3, 6)),
              "host = a.example\r\nread = 150:,,,,,,,,,150\r\nwritten = 15:,,,,,,,,,15\r\n"
              "connects = 2\r\n\r\n");
}

TEST_F(TrafficLoggerTest, MidnightWritesYesterdayAndStartsFromTodaysFile) {
    // Tomorrow's file already exists, so the roll has to load it and add to it rather than replace
    // it. The missing written and connects lines come back as empty values when the file is
    // rewritten.
    write_file(traffic_file_path(dir(), day(2026, 3, 7)), "host = early.example\r\nread = 5:5\r\n");
    set_time(local(2026, 3, 6, 23, 59, 59));
    logger.init(dir());
    logger.record("a.example", "", "", 100, 0);
    set_time(local(2026, 3, 7, 0, 0, 2));
    // Falls in hour 0 of the new day, so it is written as "1:1" without commas, while the 100
    // bytes from before midnight stay in yesterday's hour 23.
    logger.record("a.example", "", "", 1, 0);
    logger.write_changes();
    EXPECT_EQ(day_file(day(2026, 3, 6)),
              "host = a.example\r\nread = 100:" + std::string(23, ',') + "100\r\nwritten = :\r\n"
              "connects = 1\r\n\r\n");
    EXPECT_EQ(day_file(day(2026, 3, 7)),
              "host = a.example\r\nread = 1:1\r\nwritten = :\r\nconnects = 1\r\n\r\n"
              "host = early.example\r\nread = 5:5\r\nwritten = :\r\nconnects = \r\n\r\n");
    EXPECT_EQ(logger.date(), day(2026, 3, 7));

    // Without further hand-overs the next write notices the next day.
    set_time(local(2026, 3, 8, 0, 0, 1));
    logger.write_changes();
    EXPECT_EQ(logger.date(), day(2026, 3, 8));
    EXPECT_TRUE(logger.records().empty());
}

TEST_F(TrafficLoggerTest, OpeningOnTheFifthDeletesTheFilesOfTheYearsBeforeLast) {
    // Only the two 2024 files are to go. Those of 2025 and 2026 are too recent, the last two names
    // do not have the form of a day file, and the one from 1999 is expected to stay as well.
    const char* names[] = {"traffic20240101", "traffic20241231", "traffic19991231", "traffic20250101",
                           "traffic20260101", "trafficnotes", "other2020"};
    for (const char* name : names) write_file(folder.file(name), "host = a\r\n");
    set_time(local(2026, 3, 6, 12));
    logger.init(dir());
    logger.close();
    EXPECT_TRUE(std::filesystem::exists(folder.file("traffic20240101"))) << "not on the 6th";

    // The clock goes back one day, so that the day of the month is what differs from the opening
    // above.
    set_time(local(2026, 3, 5, 12));
    logger.init(dir());
    logger.close();
    for (const char* name : names) {
        const bool deleted = std::string(name).starts_with("traffic2024");
        EXPECT_EQ(std::filesystem::exists(folder.file(name)), !deleted) << name;
    }
    EXPECT_TRUE(log.has_line_ending("INFO: Deleted old traffic file " + folder.file("traffic20240101")));
}

TEST_F(TrafficLoggerTest, AFailedWriteKeepsTheCountsAndLogsOneError) {
    // This directory does not exist and init does not create it, so each write fails until the
    // test makes it.
    const std::string missing = folder.file("data");
    logger.init(missing);
    logger.record("a.example", "", "", 100, 0);
    logger.write_changes();
    logger.write_changes();
    const std::string error = "ERROR: Failed to write traffic file " + missing + "/traffic20260306";
    int errors = 0;
    for (const std::string& line : log.lines()) errors += test::ends_with(line, error);
    EXPECT_EQ(errors, 1);

    std::filesystem::create_directory(missing);
    // No new hand-over precedes this write: the failed attempts must have left the record marked
    // as changed.
    logger.write_changes();
    EXPECT_EQ(read_file(traffic_file_path(missing, day(2026, 3, 6))),
              "host = a.example\r\nread = 100:,,,,,,,,,100\r\nwritten = :\r\nconnects = 1\r\n\r\n");
    // The fresh file was renamed into place: nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(missing),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(TrafficLoggerTest, TheFlushTaskRunsWhileOpenAndWritesOnItsRhythm) {
    logger.init(dir());
    EXPECT_EQ(timer.task_count(), 1u);
    logger.init(dir());
    EXPECT_EQ(timer.task_count(), 1u) << "a new init replaces the task";
    logger.close();
    EXPECT_EQ(timer.task_count(), 0u);

    // Early runs all write, 1 and 199 standing for them. From 200 on only some do: 224 and 256 are
    // multiples of 32, while 200, 201 and 225 are not.
    const std::pair<std::uint32_t, bool> runs[] = {{1, true},   {199, true}, {200, false}, {201, false},
                                                   {224, true}, {225, false}, {256, true}};
    for (const auto& [run, writes] : runs) EXPECT_EQ(TrafficFlushTask::writes_on(run), writes) << run;

    logger.init(dir());
    logger.record("a.example", "", "", 10, 0);
    // A task of the test's own, run by hand because the timer has no thread. Its first run is one
    // that writes.
    TrafficFlushTask task(logger);
    task.run();
    EXPECT_FALSE(day_file(day(2026, 3, 6)).empty());
}

TEST_F(TrafficLoggerTest, PairsBeyondTheBudgetAreDroppedWithOneWarning) {
    TrafficLogger small(&timer, [this] { return now.load(); }, 2);
    small.init(dir());
    for (const char* host : {"a.example", "b.example", "c.example"}) small.record(host, "", "", 1, 0);
    // Settles the first three hand-overs, so d.example exceeds the budget in a later round and
    // shows that the warning is not repeated.
    small.collect();
    small.record("d.example", "", "", 1, 0);
    small.record("a.example", "", "", 1, 0);
    const std::vector<TrafficRecord> records = small.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].host, "a.example");
    EXPECT_EQ(records[0].connects, 2) << "known pairs are still counted";
    int warnings = 0;
    for (const std::string& line : log.lines())
        warnings += line.find("WARNING: More than 2 hosts") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(TrafficLoggerTest, ManyWorkersAtOnceLoseNoByte) {
    logger.init(dir());
    constexpr int kThreads = 8;
    constexpr int kRecords = 4000;
    std::atomic<bool> done{false};
    // Writes without pause while the workers record, so that hand-overs keep meeting a collection
    // in progress.
    std::thread flusher([&] {
        while (!done) logger.write_changes();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, since the loop changes it while the threads are running.
        workers.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i)
                logger.record("host" + std::to_string(i % 5) + ".example", t % 2 ? "bob" : "", "", 3, 1);
        });
    }
    for (auto& worker : workers) worker.join();
    // Set only after the workers have ended, so the flusher overlaps with all of their hand-overs.
    done = true;
    flusher.join();
    double read = 0;
    double connects = 0;
    for (const TrafficRecord& record : logger.records()) {
        read += record.bytes_read.total;
        connects += record.connects;
    }
    // Five hosts times two users, "bob" for odd threads and the local user for even ones.
    EXPECT_EQ(logger.records().size(), 10u);
    EXPECT_EQ(connects, kThreads * kRecords);
    // 3 bytes × 8 threads × 4000 records = 96000. Whole numbers of this size are exact in a
    // double, so comparing for equality is sound.
    EXPECT_EQ(read, 3.0 * kThreads * kRecords);
}

}  // namespace
}  // namespace kelp
