// Threads: exception logging, owned and detached runs, stopping and sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "foundation/platform/thread.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

using test::ends_with;
using test::LogCapture;

// Throws what it is given from run; tells when it is deleted.
class ThrowingThread : public Thread {
public:
    // deleted may be null. Otherwise the promise must outlive this object and serve no other,
    // since a second set_value would throw.
    ThrowingThread(std::string name, std::function<void()> body, std::promise<void>* deleted = nullptr)
        : Thread(std::move(name)), body_(std::move(body)), deleted_(deleted) {}
    // Passes no name to the base, which is how a test gets the default one.
    ThrowingThread(std::function<void()> body, std::promise<void>* deleted = nullptr)
        : body_(std::move(body)), deleted_(deleted) {}
    ~ThrowingThread() override {
        if (deleted_) deleted_->set_value();
    }
    void run() override { body_(); }

private:
    std::function<void()> body_;
    std::promise<void>* deleted_;
};

TEST(Thread, ExceptionsLeavingRunBecomeOneErrorLine) {
    struct Case {
        const char* name;  // nullptr: the default name
        std::function<void()> body;
        const char* line_tail;
    };
    // The text after the name appears only when there is one: an exception with an empty message
    // and one not derived from std::exception both end the line at the name.
    const Case cases[] = {
        {"Listener", [] { throw std::runtime_error("x"); }, " ERROR: Exception in Listener: x"},
        {nullptr, [] { throw std::out_of_range("vector"); }, " ERROR: Exception in Unknown: vector"},
        {nullptr, [] { throw 42; }, " ERROR: Exception in Unknown"},
        {"Request Handler", [] { throw std::runtime_error(""); }, " ERROR: Exception in Request Handler"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        {
            ThreadHandle handle(c.name ? new ThrowingThread(c.name, c.body) : new ThrowingThread(c.body));
            // The run has ended and its line is written before the captured lines are read.
            handle.join();
        }
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.line_tail;
        EXPECT_TRUE(ends_with(lines[0], c.line_tail)) << lines[0];
    }
}

// The exception from run reaches on_exception, which throws a second one. Neither may leave
// run_guarded, because an exception leaving a thread's function ends the program.
TEST(Thread, RunGuardedSwallowsAnExceptionFromTheHandlerToo) {
    class Stubborn : public Thread {
    public:
        void run() override { throw std::runtime_error("first"); }
        void on_exception(const std::string& text) override { throw std::runtime_error(text + " again"); }
    } thread;
    // Called directly on the test's own thread. The object is a local variable, so run_guarded
    // must not delete it.
    EXPECT_NO_THROW(run_guarded(thread));
}

TEST(Thread, QuietRunLogsNothing) {
    LogCapture capture;
    // The base class can be used as it is; its run returns without throwing, so there is nothing
    // to log.
    Thread quiet;
    run_guarded(quiet);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Thread, DetachedThreadRunsAndDeletesItsObject) {
    LogCapture capture;
    std::promise<void> deleted;
    // The future is taken before the thread starts, since the promise may be fulfilled at any
    // moment afterwards.
    auto gone = deleted.get_future();
    ASSERT_TRUE(start_detached(new ThrowingThread("Worker", [] { throw std::runtime_error("boom"); }, &deleted)));
    // The object is deleted after its run, so once this is ready the error line has been written.
    // The long limit only matters when the deletion never comes.
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0], "ERROR: Exception in Worker: boom"));
}

TEST(ThreadHandle, StartingAnotherThreadJoinsAndDeletesThePrevious) {
    std::promise<void> first_deleted, second_deleted;
    auto first_gone = first_deleted.get_future();
    auto second_gone = second_deleted.get_future();
    std::atomic<int> runs{0};
    {
        ThreadHandle handle(new ThrowingThread([&] { ++runs; }, &first_deleted));
        EXPECT_TRUE(handle.start(new ThrowingThread([&] { ++runs; }, &second_deleted)));
        // A wait of zero seconds only looks at the state: the first object must already be deleted
        // when start returns.
        EXPECT_EQ(first_gone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        // The handle still owns the second object, even if its run has ended. It is deleted when
        // the handle leaves the scope.
        EXPECT_EQ(second_gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    }
    EXPECT_EQ(second_gone.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadHandle, RequestStopReachesTheRunningThread) {
    // Has no end of its own, so join returns only if the stop request reaches it.
    class Looper : public Thread {
    public:
        void run() override {
            while (!stop_requested()) sleep_ms(1);
        }
    };
    ThreadHandle idle;
    idle.request_stop();  // nothing started: nothing happens
    idle.join();
    ThreadHandle handle(new Looper);
    handle.request_stop();
    handle.join();
    // join does not delete the object; it stays readable through the handle until the handle goes
    // or starts another thread.
    EXPECT_TRUE(handle.thread()->stop_requested());
}

TEST(Thread, SleepAnswersWhetherNoStopWasRequested) {
    Thread thread;
    EXPECT_TRUE(thread.sleep(0));
    // Longer than two 200 ms steps, so the stop flag is looked at several times and the full sleep
    // still answers true.
    EXPECT_TRUE(thread.sleep(450));

    Thread stopped_during;
    std::thread stopper([&] {
        sleep_ms(250);  // during the second 200 ms step
        stopped_during.request_stop();
    });
    EXPECT_FALSE(stopped_during.sleep(100000));  // ends after that step, not after 100 s
    // A std::thread destroyed without being joined would end the program.
    stopper.join();

    EXPECT_FALSE(stopped_during.sleep(1000));  // already stopped: no sleep at all
}

TEST(Thread, CurrentThreadIdIsDecimalAndDiffersBetweenThreads) {
    std::string mine = current_thread_id_text();
    std::string other;
    // The temporary thread is joined within the statement, so other is written before it is read.
    std::thread([&] { other = current_thread_id_text(); }).join();
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine.find_first_not_of("0123456789"), std::string::npos);
    // The test's thread is alive throughout, so the system cannot have reused its id for the other
    // one.
    EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace kelp
