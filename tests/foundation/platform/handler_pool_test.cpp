// The worker pool with real worker threads and tasks that the test holds and releases.
#include "foundation/platform/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelp {
namespace {

// A gate that tasks wait at until the test opens it (or the task is asked to stop).
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Read and written only under the mutex. The counters below are atomics because the tests read
    // them without taking it.
    bool open = false;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> deleted{0};
    std::atomic<int> stop_requests{0};

    // Nothing sets the gate back to closed, so a task that starts after this call passes straight
    // through without waiting.
    void release() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
};

class GatedTask : public Thread {
public:
    explicit GatedTask(Gate& gate) : gate_(gate) {}
    // Counts after run has returned or, for a task that never ran, without any run at all, so
    // deleted can exceed finished.
    ~GatedTask() override { ++gate_.deleted; }
    void run() override {
        ++gate_.started;
        std::unique_lock<std::mutex> hold(gate_.mutex);
        // The predicate is checked before the first wait, so a gate already open or a stop
        // requested earlier lets the task through without a notification.
        gate_.changed.wait(hold, [this] { return gate_.open || stop_requested(); });
        ++gate_.finished;
    }
    void request_stop() override {
        Thread::request_stop();
        ++gate_.stop_requests;
        // The stop flag is set before the lock is taken. A task that saw its predicate false has
        // therefore begun waiting by the time of the notify, and cannot miss it.
        std::lock_guard<std::mutex> hold(gate_.mutex);
        gate_.changed.notify_all();
    }

private:
    // Held by reference, so the gate has to outlive the tasks. The tests declare it before the
    // pool, which is then destroyed first.
    Gate& gate_;
};

// Polls every 5 ms and gives up after 10 seconds. The condition is tested before the deadline, so
// one that already holds costs no sleep.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        sleep_ms(5);
    }
    return true;
}

TEST(HandlerPoolLimits, MaximumIsClampedAndThresholdFollows) {
    struct Case { int asked, max, threshold; };
    HandlerPool pool(30, false);
    // 0 is raised to 1 and 6000 is cut to 5000. The thresholds fit max + max / 2 + 20 in whole
    // numbers: 25 gives 25 + 12 + 20 = 57.
    for (auto c : {Case{0, 1, 21}, Case{25, 25, 57}, Case{30, 30, 65}, Case{6000, 5000, 7520}}) {
        pool.set_max_threads(c.asked);
        EXPECT_EQ(pool.max_threads(), c.max);
        EXPECT_EQ(pool.overload_threshold(), c.threshold);
    }
}

TEST(HandlerPool, SingleWorkerRunsQueuedTasksOneAfterAnother) {
    Gate gate;
    HandlerPool pool(1, false);
    pool.submit(new GatedTask(gate));
    pool.submit(new GatedTask(gate));
    // Once the first task is held at the gate, the only worker is busy and the second task must be
    // queued, so the counts below are stable.
    ASSERT_TRUE(eventually([&] { return gate.started == 1; }));
    EXPECT_EQ(pool.busy_count(), 1);
    EXPECT_EQ(pool.idle_count(), 0);
    EXPECT_EQ(pool.queued_count(), 1u);
    gate.release();
    ASSERT_TRUE(eventually([&] { return gate.deleted == 2; }));
    EXPECT_EQ(gate.finished, 2);
    // The sum is checked, so it does not matter whether the worker is already counted idle again
    // after its last task.
    EXPECT_EQ(pool.busy_count() + pool.idle_count(), 1);
}

TEST(HandlerPool, StartsAWorkerPerSubmissionWhileFewAreIdle) {
    Gate gate;
    HandlerPool pool(10, false);
    for (int i = 0; i < 4; ++i) {
        pool.submit(new GatedTask(gate));
        // Waiting for the start leaves no idle worker behind, so the next submission has to start
        // a new one.
        ASSERT_TRUE(eventually([&] { return gate.started == i + 1; }));
    }
    EXPECT_EQ(pool.busy_count(), 4);
    EXPECT_EQ(pool.idle_count(), 0);
    gate.release();
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 4; }));
}

TEST(HandlerPool, ABurstOfSubmissionsStartsWorkersUpToTheMaximum) {
    // Submitted faster than the new workers take them: the workers already counted idle
    // are spoken for, so each submission starts one more until the maximum runs.
    Gate gate;
    HandlerPool pool(5, false);
    for (int i = 0; i < 12; ++i) pool.submit(new GatedTask(gate));
    ASSERT_TRUE(eventually([&] { return gate.started == 5; })) << gate.started;
    EXPECT_EQ(pool.busy_count(), 5);
    // Five of the twelve tasks are held by workers, which leaves seven in the queue.
    EXPECT_EQ(pool.queued_count(), 7u);
    gate.release();
    ASSERT_TRUE(eventually([&] { return gate.deleted == 12; }));
    EXPECT_EQ(pool.idle_count(), 5);
}

TEST(HandlerPool, MonitorRetiresOneIdleWorkerPerPass) {
    Gate gate;
    HandlerPool pool(10, false);
    for (int i = 0; i < 3; ++i) {
        pool.submit(new GatedTask(gate));
        ASSERT_TRUE(eventually([&] { return gate.started == i + 1; }));
    }
    gate.release();
    ASSERT_TRUE(eventually([&] { return pool.idle_count() == 3; }));
    for (int left = 2; left >= 0; --left) {
        pool.monitor();
        // The drop is awaited before the next pass, so that each pass can be matched to one
        // worker: 3 becomes 2, then 1, then 0.
        ASSERT_TRUE(eventually([&] { return pool.idle_count() == left; }));
    }
    // One more pass with no worker left must do no harm.
    pool.monitor();
    EXPECT_EQ(pool.queued_count(), 0u);
}

TEST(HandlerPool, RefusesPastTheOverloadThresholdUntilTheQueueDrains) {
    Gate gate;
    HandlerPool pool(1, false);  // threshold 21
    pool.submit(new GatedTask(gate));
    ASSERT_TRUE(eventually([&] { return gate.started == 1; }));
    // The limit is compared with the queue length before adding: the 22nd submission finds 21
    // queued, which is not above 21, and is still accepted.
    for (int i = 0; i < 22; ++i) pool.submit(new GatedTask(gate));
    EXPECT_FALSE(pool.overloaded());
    EXPECT_EQ(pool.queued_count(), 22u);
    pool.submit(new GatedTask(gate));  // 22 queued > 21: refused and deleted at once
    EXPECT_TRUE(pool.overloaded());
    // The first task is still held, so this one deletion is the refused task. submit takes
    // ownership even when it refuses.
    EXPECT_EQ(gate.deleted, 1);
    EXPECT_EQ(pool.queued_count(), 22u);
    gate.release();
    ASSERT_TRUE(eventually([&] { return pool.queued_count() == 0; }));
    // The overload state is read after a monitor pass over an empty queue, not straight after the
    // drain.
    pool.monitor();
    EXPECT_FALSE(pool.overloaded());
}

TEST(HandlerPool, StopAllStopsRunningTasksAndDeletesQueuedOnes) {
    Gate gate;
    HandlerPool pool(1, false);
    pool.submit(new GatedTask(gate));
    ASSERT_TRUE(eventually([&] { return gate.started == 1; }));
    for (int i = 0; i < 3; ++i) pool.submit(new GatedTask(gate));
    // The checks that follow do not poll, so the call must return only after the running task has
    // ended and the tasks are deleted.
    pool.stop_all();  // the running task is asked to stop; the gate never opens
    EXPECT_EQ(gate.stop_requests, 1);
    // Still one start: the three queued tasks were deleted without being run, and with the running
    // one they make four deletions.
    EXPECT_EQ(gate.started, 1);
    EXPECT_EQ(gate.deleted, 4);
    EXPECT_EQ(pool.idle_count() + pool.busy_count(), 0);
    EXPECT_EQ(pool.queued_count(), 0u);

    // The pool is usable again after a stop.
    gate.release();
    pool.submit(new GatedTask(gate));
    ASSERT_TRUE(eventually([&] { return gate.deleted == 5; }));
    EXPECT_EQ(gate.started, 2);
}

TEST(HandlerPool, ScheduledMonitorRetiresIdleWorkersAndGoesWithThePool) {
    Gate gate;
    gate.release();
    {
        // The second argument is left at its default here. The test never calls monitor, so the
        // idle worker has to be retired by the pool's own schedule.
        HandlerPool pool(4);
        pool.submit(new GatedTask(gate));
        ASSERT_TRUE(eventually([&] { return gate.deleted == 1; }));
        ASSERT_TRUE(eventually([&] { return pool.idle_count() == 0; }));
    }
}

}  // namespace
}  // namespace kelp
