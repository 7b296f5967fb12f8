// The process-wide scheduler of periodic tasks. Every task is a Thread whose run does
// one pass of its work; all of them run one at a time on the single timer thread, with
// the timer's lock held, in steps of 100 ms ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"

namespace kelp {

class TimerService {
public:
    // A millisecond tick count that wraps around at 2^32.
    using Clock = std::function<uint32_t()>;

    // The process-wide service, built on first use. It is never freed: at exit its
    // thread is stopped and its tasks are deleted, after which cancel does nothing, so
    // objects destroyed later may still cancel their tasks safely.
    static TimerService& instance();

    // A service on the given clock; start_thread false leaves the ticking to the caller.
    explicit TimerService(Clock clock = steady_clock_ms, bool start_thread = true);
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Takes ownership of the task and runs it one period from now, then every period
    // when it repeats. The period counts in ticks of 100 ms, rounded up (0 ms is one).
    // The task is its own handle.
    Thread* schedule(Thread* task, unsigned long period_ms, bool repeat);
    // Schedules a repeating task of an owner whose lock guards slot: the task fills the
    // slot (and taken runs, under the lock) unless another call filled it meanwhile, when
    // the task is cancelled again. Called with the owner's lock not held, since the timer
    // runs tasks with its own lock held and the owner's tasks take the owner's lock.
    void schedule_into(Thread*& slot, CriticalSection& lock, Thread* task, unsigned long period_ms,
                       const std::function<void()>& taken = {});
    // Removes the task and deletes it; a task that is not scheduled is left alone.
    // A task must not cancel itself from its own run.
    void cancel(Thread* task);
    // One pass: runs at most one due task; true when it ran one.
    bool tick();
    // Stops the thread and deletes every task; afterwards schedule deletes what it is
    // given and cancel does nothing.
    void shutdown();

    // Ticks counted since construction.
    uint32_t tick_count();
    // Number of scheduled tasks.
    std::size_t task_count();

    static uint32_t steady_clock_ms();
    static uint32_t period_ticks(unsigned long period_ms);

private:
    struct Entry {
        uint32_t due;
        Thread* task;
        bool repeat;
        uint32_t period;
    };
    static bool later(const Entry& a, const Entry& b) { return a.due > b.due; }
    std::size_t find(const Thread* task) const;
    void remove_at(std::size_t index);

    Clock clock_;
    CriticalSection lock_;
    bool running_ = true;
    uint32_t ticks_ = 0;
    uint32_t tick_base_;
    std::vector<Entry> heap_;
    ThreadHandle thread_;
};

}  // namespace kelp
