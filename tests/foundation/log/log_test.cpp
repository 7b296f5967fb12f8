// The log: level names, the line format, minimum levels and the process-wide proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include "foundation/log/log.h"
#include "foundation/platform/thread.h"
#include "support/capture_log.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CaptureLog;
using test::ends_with;
using test::LogCapture;

TEST(LogLevels, NamesOfTheFourLevelsAndNoneForOthers) {
    EXPECT_EQ(level_name(0), "DEBUG");
    EXPECT_EQ(level_name(1), "INFO");
    EXPECT_EQ(level_name(2), "WARNING");
    EXPECT_EQ(level_name(3), "ERROR");
    EXPECT_EQ(level_name(4), "");
    EXPECT_EQ(level_name(-1), "");
}

// Exposes the composition of a line from fixed pieces.
class FixedLog : public CaptureLog {
public:
    using CaptureLog::CaptureLog;
    // Time and thread are passed in, so the result can be compared exactly and does not depend on
    // the clock or on who calls.
    std::string line(const std::string& when, const std::string& thread, int level, const std::string& text) {
        return compose(when, thread, level, text);
    }
};

TEST(LogFormat, PiecesInTheirOrder) {
    FixedLog log;
    EXPECT_EQ(log.line("2007-02-08  9:05:03", "1234", 2, "t"), "2007-02-08  9:05:03 1234 WARNING: t");
    // A level without a name drops the colon as well, so the text follows the thread id directly.
    EXPECT_EQ(log.line("2007-02-08  9:05:03", "1234", 7, "t"), "2007-02-08  9:05:03 1234 t");
}

TEST(LogFormat, PrefixThreadIdAndLocalTime) {
    class Prefixed : public Log {
    public:
        // The prefix comes between the time and the thread id, as the pattern below shows.
        Prefixed() : Log("[proxy]") {}
        void write(const std::string&) override {}
    } log;
    std::string line = log.format(kLogError, "went wrong");
    std::regex shape(R"(\d{4}-\d\d-\d\d [ 12]\d:\d\d:\d\d \[proxy\] (\d+) ERROR: went wrong)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
    // format() runs on the calling thread, so the id in the line must be this test's own.
    EXPECT_EQ(parts[1].str(), current_thread_id_text());
    EXPECT_EQ(line.find('\r'), std::string::npos);  // the line end is added by the writer
}

TEST(Log, MinimumLevelDropsLowerLinesBeforeFormatting) {
    class Counting : public CaptureLog {
    public:
        // Counts the call and passes it on, so the lines stay as CaptureLog would have them.
        std::string format(int level, const std::string& text) override {
            ++formatted;
            return CaptureLog::format(level, text);
        }
        int formatted = 0;
    } log;
    EXPECT_EQ(log.level(), kLogInfo);
    log.log(kLogDebug, "hidden");
    // The count is still 0, so the level is checked before any time goes into composing the line.
    EXPECT_EQ(log.formatted, 0);
    log.log(kLogInfo, "shown");
    // Level 7 is above the minimum and passes, although it has no name.
    log.log(7, "no name");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(ends_with(lines[0], " INFO: shown"));
    EXPECT_TRUE(ends_with(lines[1], " no name"));
    // The colons in the time have digits after them, so ": " could only come from a level name.
    EXPECT_EQ(lines[1].find(": "), std::string::npos);
    log.set_level(kLogDebug);
    log.log(kLogDebug, "now shown");
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST(Log, ExceptionsOnTheWayAreDropped) {
    class Throwing : public Log {
    public:
        void write(const std::string&) override { throw std::runtime_error("disk full"); }
    } log;
    EXPECT_NO_THROW(log.log(kLogError, "x"));
    LogProxy proxy;
    // The proxy takes ownership here and deletes the target itself.
    proxy.set_target(new Throwing);
    EXPECT_NO_THROW(proxy.log(kLogError, "x"));
    // Written straight to the target this would throw. The proxy catches it for write() as well as
    // for log().
    EXPECT_NO_THROW(proxy.write("x"));
}

TEST(NullLog, WritesAndFormatsNothing) {
    NullLog log("p");
    // Formatting gives an empty text even for an error, but the level and the prefix can still be
    // read.
    EXPECT_EQ(log.format(kLogError, "x"), "");
    EXPECT_EQ(log.level(), kLogInfo);
    EXPECT_EQ(log.prefix(), "p");
    log.log(kLogError, "x");
    log.write("x");
}

TEST(LogProxy, ForwardsToItsTargetWhoseOwnMinimumApplies) {
    LogProxy proxy;
    // The proxy owns the target. The plain pointer stays valid because the target is not replaced
    // before the test ends.
    auto* target = new CaptureLog;
    proxy.set_target(target);
    proxy.log(kLogDebug, "dropped by the target");  // the target's minimum is INFO
    proxy.log(kLogWarning, "kept");
    // write() passes the text on as it is, with no level check and no time in front.
    proxy.write("raw line");
    ASSERT_EQ(target->lines().size(), 2u);
    EXPECT_TRUE(ends_with(target->lines()[0], " WARNING: kept"));
    EXPECT_EQ(target->lines()[1], "raw line");
    // The proxy hands the level on to its target, and both then answer the same value.
    proxy.set_level(kLogDebug);
    EXPECT_EQ(target->level(), kLogDebug);
    EXPECT_EQ(proxy.level(), kLogDebug);
}

TEST(LogProxy, ReplacingTheTargetDeletesAnOwnedOneOnly) {
    // Static because a local class cannot use the automatic variables of the function around it.
    // It is set back to 0 below for repeated runs in one process.
    static int deleted = 0;
    class Tracked : public Log {
    public:
        ~Tracked() override { ++deleted; }
        void write(const std::string&) override {}
    };
    deleted = 0;
    // Declared outside the block so that it outlives the proxy. Its own destructor runs after the
    // last check and is not counted there.
    Tracked borrowed;
    {
        LogProxy proxy;
        proxy.set_target(new Tracked);
        proxy.set_target(&borrowed, false);
        EXPECT_EQ(deleted, 1);  // the owned one went
        proxy.set_target(new Tracked);
        EXPECT_EQ(deleted, 1);  // the borrowed one stays
    }
    EXPECT_EQ(deleted, 2);  // the owned one goes with the proxy
}

TEST(LogProxy, TargetCanBeReplacedWhileOtherThreadsLog) {
    // Targets that count their lines and notice a line that reaches them once they were
    // replaced: by then the proxy may have deleted them.
    struct Counts {
        std::atomic<long> lines{0};
        std::atomic<long> late{0};
    } counts;
    class CountingLog : public Log {
    public:
        explicit CountingLog(Counts& counts) : counts_(counts) {}
        void write(const std::string&) override {
            // A late line is counted and not treated as an error at once, so the test can report
            // it after all threads have ended.
            if (replaced) ++counts_.late;
            ++counts_.lines;
        }
        std::atomic<bool> replaced{false};

    private:
        Counts& counts_;
    };

    constexpr int kTargets = 200;
    // The targets live to the end of the test and are lent to the proxy, so a late line still
    // finds a live object and can be counted.
    std::vector<std::unique_ptr<CountingLog>> targets;
    for (int i = 0; i < kTargets; ++i) targets.push_back(std::make_unique<CountingLog>(counts));
    LogProxy proxy;
    proxy.set_target(targets[0].get(), false);
    std::atomic<bool> done{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i)
        writers.emplace_back([&] {
            while (!done) {
                proxy.log(kLogError, "busy");
                ++calls;
            }
        });
    bool writing = true;
    for (int i = 1; i < kTargets && writing; ++i) {
        // Each target takes lines before it is replaced.
        const long before = calls.load();
        // If the writers make no progress, the loop ends after this round. The threads are then
        // still stopped and joined before the failure is reported.
        writing = test::wait_until([&] { return calls.load() > before; });
        proxy.set_target(targets[i].get(), false);
        // Set only after set_target() has returned. From then on no line may reach the old target,
        // so set_target() has to wait for calls that are still inside it.
        targets[i - 1]->replaced = true;
    }
    done = true;
    // The counters are compared only after the join, because a writer raises `calls` after its
    // line has already been counted.
    for (auto& t : writers) t.join();
    EXPECT_TRUE(writing) << "the writers stopped";
    EXPECT_EQ(counts.late.load(), 0) << "a line reached a target after its replacement";
    EXPECT_EQ(counts.lines.load(), calls.load()) << "every line reached one target";
}

TEST(ProcessLog, LogErrorAndLogDebugGoThroughTheProcessWideProxy) {
    // Must exist before the first line is logged. The debug line arrives too, so the capture lets
    // that level through.
    LogCapture capture;
    log_error("first");
    log_debug("second");
    log_proxy().log(kLogInfo, "third");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(ends_with(lines[0], " ERROR: first"));
    EXPECT_TRUE(ends_with(lines[1], " DEBUG: second"));
    EXPECT_TRUE(ends_with(lines[2], " INFO: third"));
}

}  // namespace
}  // namespace kelp
