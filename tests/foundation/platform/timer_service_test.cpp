// The timer service on a clock the test moves by hand, and once on its real thread.
#include "foundation/platform/timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelp {
namespace {

struct ManualClock {
    // Unsigned 32-bit milliseconds, so additions wrap past the top to zero, which the wrap test
    // relies on.
    uint32_t now = 0;
    TimerService::Clock clock() {
        // Captures this, so the clock must outlive the service and stay at its address. The tests
        // declare it before the timer.
        return [this] { return now; };
    }
};

// Appends its name to a shared record on each run; may throw for a number of runs.
class RecordingTask : public Thread {
public:
    // The record is shared without a lock, because these tasks run inside tick() on the test's own
    // thread.
    RecordingTask(std::vector<std::string>& record, std::string name, bool* deleted = nullptr)
        : record_(record), label_(std::move(name)), deleted_(deleted) {}
    ~RecordingTask() override {
        if (deleted_) *deleted_ = true;
    }
    void run() override {
        // Recorded before the possible throw, so failed runs count in the record too.
        record_.push_back(label_);
        if (throws_left_ > 0) {
            --throws_left_;
            throw std::runtime_error("fails");
        }
    }
    int throws_left_ = 0;

private:
    std::vector<std::string>& record_;
    std::string label_;
    bool* deleted_;
};

TEST(TimerPeriod, RoundsUpToWholeTicks) {
    struct Case { unsigned long ms; uint32_t ticks; };
    // One tick is 100 ms and the least period is one tick, even for 0. A remainder adds a tick:
    // 101 gives 2 and 710 gives 8, while 59100 is exactly 591.
    for (auto c : {Case{0, 1}, Case{1, 1}, Case{100, 1}, Case{101, 2}, Case{500, 5},
                   Case{710, 8}, Case{59100, 591}}) {
        EXPECT_EQ(TimerService::period_ticks(c.ms), c.ticks) << c.ms;
    }
}

TEST(TimerService, RunsTaskWhenDueAndRepeatsOneTickAfterEachRun) {
    ManualClock clock;
    // With false the service starts no thread, and a task runs only when the test calls tick().
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    timer.schedule(new RecordingTask(record, "a"), 100, true);
    EXPECT_FALSE(timer.tick());
    clock.now = 99;
    EXPECT_FALSE(timer.tick());
    clock.now = 100;
    // tick answers whether a task ran to its end in this pass; the next call finds nothing due.
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(timer.tick());
    // 250 lies in tick 2, so with a period of one tick the next run is due at tick 3, which is
    // 300. Tick 1 to 2 is not made up by a second run.
    clock.now = 250;  // late: rescheduled from the tick it ran at, no burst
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(timer.tick());
    clock.now = 300;
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(record.size(), 3u);
}

TEST(TimerService, OneShotTaskRunsOnceAndIsDeleted) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    bool deleted = false;
    // A delay of 0 still means one tick, so the task is due at 100 and not at once.
    timer.schedule(new RecordingTask(record, "once", &deleted), 0, false);
    clock.now = 100;
    EXPECT_TRUE(timer.tick());
    EXPECT_TRUE(deleted);
    EXPECT_EQ(timer.task_count(), 0u);
    clock.now = 1000;
    EXPECT_FALSE(timer.tick());
}

TEST(TimerService, RunsAtMostOneDueTaskPerPass) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    timer.schedule(new RecordingTask(record, "a"), 200, true);
    timer.schedule(new RecordingTask(record, "b"), 200, true);
    clock.now = 200;
    EXPECT_TRUE(timer.tick());
    // Both tasks are due, but the test checks only how many ran, not which one went first.
    EXPECT_EQ(record.size(), 1u);
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(record.size(), 2u);
    EXPECT_FALSE(timer.tick());
}

TEST(TimerService, CancelLeavesOtherTasksOnTheirTicksAndIgnoresUnknownTasks) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    std::vector<Thread*> tasks;
    bool deleted[5] = {};
    for (int i = 0; i < 5; ++i)
        tasks.push_back(timer.schedule(
            new RecordingTask(record, std::to_string(i + 1), &deleted[i]), (i + 1) * 100, false));

    bool stray_deleted = false;
    // Lives on the stack, so cancel must recognise that it was never scheduled and leave it alone;
    // deleting it would be an error.
    RecordingTask stray(record, "stray", &stray_deleted);
    timer.cancel(&stray);
    EXPECT_FALSE(stray_deleted);
    EXPECT_EQ(timer.task_count(), 5u);

    // Takes out the task due at 300. Those due at 100, 200, 400 and 500 must keep their own times.
    timer.cancel(tasks[2]);
    EXPECT_TRUE(deleted[2]);
    for (uint32_t ms = 100; ms <= 500; ms += 100) {
        clock.now = ms;
        // A pass runs at most one task, so it is repeated until nothing more is due.
        while (timer.tick()) {}
    }
    EXPECT_EQ(record, (std::vector<std::string>{"1", "2", "4", "5"}));
}

TEST(TimerService, ThrowingTaskIsRetriedAndKeepsItsPeriod) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    auto* task = new RecordingTask(record, "t");
    // Set before scheduling, because the service owns the task from then on.
    task->throws_left_ = 2;
    timer.schedule(task, 300, true);
    clock.now = 300;
    // A run that throws answers false and leaves the task due, so the next pass tries it again
    // without the clock moving.
    EXPECT_FALSE(timer.tick());
    EXPECT_FALSE(timer.tick());
    EXPECT_TRUE(timer.tick());  // stops throwing
    EXPECT_EQ(record.size(), 3u);
    // The period counts from the successful run at 300, so the next one is due at 600 and not yet
    // at 500.
    clock.now = 500;
    EXPECT_FALSE(timer.tick());
    clock.now = 600;
    EXPECT_TRUE(timer.tick());
}

TEST(TimerService, MillisecondCounterWrapNeitherStallsNorBursts) {
    ManualClock clock;
    clock.now = 0xFFFFFF00u;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    timer.schedule(new RecordingTask(record, "w"), 300, true);
    clock.now = 0xFFFFFF00u + 200;  // wrapped past zero
    EXPECT_FALSE(timer.tick());
    // Counts whole ticks since the service was created, not since the clock's zero: 200 ms make
    // two.
    EXPECT_EQ(timer.tick_count(), 2u);
    // The clock started 256 ms below its wrap, so it now reads 44. The unsigned difference is
    // still 300, which makes three ticks.
    clock.now = 0xFFFFFF00u + 300;
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(timer.tick_count(), 3u);
}

// A task that schedules and cancels another from its own run (the lock is recursive).
class SchedulingTask : public Thread {
public:
    SchedulingTask(TimerService& timer, std::vector<std::string>& record)
        : timer_(timer), record_(record) {}
    void run() override {
        // The task runs while the service holds its lock, so this call takes the same lock again
        // on the same thread. The pointer returned serves as the handle for cancel.
        Thread* other = timer_.schedule(new RecordingTask(record_, "x"), 100, false);
        timer_.cancel(other);
        // Scheduled during the run at 100, so it is due at 200. The cancelled task never reaches
        // the record.
        timer_.schedule(new RecordingTask(record_, "child"), 100, false);
    }

private:
    TimerService& timer_;
    std::vector<std::string>& record_;
};

TEST(TimerService, TaskMayScheduleAndCancelOthersFromItsRun) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    timer.schedule(new SchedulingTask(timer, record), 100, false);
    clock.now = 100;
    EXPECT_TRUE(timer.tick());
    clock.now = 200;
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(record, (std::vector<std::string>{"child"}));
}

TEST(TimerService, AfterShutdownCancelIsHarmlessAndScheduleDeletesTheTask) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    bool deleted = false;
    Thread* task = timer.schedule(new RecordingTask(record, "a", &deleted), 100, true);
    timer.shutdown();
    EXPECT_TRUE(deleted);
    // The pointer is stale here, so cancel may compare it but not follow it.
    timer.cancel(task);  // must not touch the deleted task
    bool late_deleted = false;
    // Ownership passes to the service even when it refuses: the answer is null and the task is
    // already deleted.
    EXPECT_EQ(timer.schedule(new RecordingTask(record, "late", &late_deleted), 100, true), nullptr);
    EXPECT_TRUE(late_deleted);
}

TEST(TimerService, ScheduleIntoFillsAnEmptySlotOnlyAndCancelsTheSurplus) {
    ManualClock clock;
    TimerService timer(clock.clock(), false);
    std::vector<std::string> record;
    CriticalSection lock;
    Thread* slot = nullptr;
    int taken = 0;
    bool first_deleted = false;
    bool second_deleted = false;
    // The callback runs when the slot takes the task, which is how the test counts the fills.
    timer.schedule_into(slot, lock, new RecordingTask(record, "first", &first_deleted), 100,
                        [&] { ++taken; });
    ASSERT_NE(slot, nullptr);
    Thread* const first = slot;
    // The slot is taken, so the new task is removed from the service again, its callback is not
    // called and the slot keeps its pointer.
    timer.schedule_into(slot, lock, new RecordingTask(record, "second", &second_deleted), 100,
                        [&] { ++taken; });
    EXPECT_EQ(slot, first);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(second_deleted);
    EXPECT_FALSE(first_deleted);
    EXPECT_EQ(timer.task_count(), 1u);
    clock.now = 100;
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(record, std::vector<std::string>({"first"}));
    // After a shutdown the slot stays empty and the task is deleted.
    timer.shutdown();
    // The service no longer holds a task, so the old pointer is cleared by hand; otherwise the
    // slot would look filled.
    slot = nullptr;
    bool late_deleted = false;
    timer.schedule_into(slot, lock, new RecordingTask(record, "late", &late_deleted), 100);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(late_deleted);
}

class CountingTask : public Thread {
public:
    // The counter is atomic because the service's thread raises it while the test reads it.
    explicit CountingTask(std::atomic<int>& runs) : runs_(runs) {}
    void run() override { ++runs_; }

private:
    std::atomic<int>& runs_;
};

TEST(TimerService, ProcessWideServiceRunsTasksOnItsOwnThread) {
    std::atomic<int> runs{0};
    Thread* task = TimerService::instance().schedule(new CountingTask(runs), 100, true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs < 3 && std::chrono::steady_clock::now() < deadline) sleep_ms(20);
    // The task refers to a local counter and the service outlives this test, so it has to be
    // cancelled before the counter goes away.
    TimerService::instance().cancel(task);
    EXPECT_GE(runs.load(), 3);
}

}  // namespace
}  // namespace kelp
