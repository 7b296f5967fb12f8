// The worker pool that runs the request handlers: one worker thread runs one
// submitted task (a client connection) to its end. Workers start on demand, keep a
// small idle reserve and are retired one at a time by a monitor task on the timer.
// When too many submitted tasks wait, new ones are refused.
#pragma once

#include <chrono>
#include <deque>
#include <list>

#include "foundation/platform/critical_section.h"
#include "foundation/platform/semaphore.h"
#include "foundation/platform/thread.h"

namespace kelp {

class PoolWorker;

class HandlerPool {
public:
    static constexpr int kMonitorPeriodMs = 710;

    // schedule_monitor false leaves the monitor to the caller (tests call monitor()).
    explicit HandlerPool(int max_threads, bool schedule_monitor = true);
    virtual ~HandlerPool();
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Maximum clamped to 1..5000; overload threshold = maximum * 3 / 2 + 20.
    void set_max_threads(int n);
    // Takes ownership of the task: queued, or deleted at once when the pool is
    // stopping or overloaded (read overloaded() afterwards to report it).
    void submit(Thread* task);
    // Takes ownership of a task that carries on work already taken (the next request of a
    // connection served before): queued also while overloaded, deleted only while stopping.
    void submit_continuation(Thread* task);
    // Re-evaluates the overload flag from the queue: true when it is set and the oldest
    // task queued has waited at least least_wait for a worker.
    bool check_overload(std::chrono::milliseconds least_wait);
    // Stops every worker (asking running tasks to stop too), waits for them, deletes
    // the tasks still queued. The pool can be used again afterwards.
    void stop_all();
    // One pass of the monitor: retires one idle worker while idle outnumber busy,
    // and re-evaluates the overload flag.
    void monitor();

    int max_threads();
    int overload_threshold();
    bool overloaded();
    int idle_count();
    int busy_count();
    // More workers wait for tasks than tasks wait for workers.
    bool has_spare_worker();
    // Tasks waiting for a worker.
    std::size_t queued_count();

private:
    friend class PoolWorker;

    void update_overload();
    void enqueue(Thread* task);
    Thread* take();

    CriticalSection lock_;
    int max_threads_ = 1;
    int threshold_ = 21;
    bool stopping_ = false;
    bool overloaded_ = false;
    int idle_ = 0;
    int busy_ = 0;
    Semaphore queued_{0};
    std::list<PoolWorker*> idle_workers_;
    std::list<PoolWorker*> busy_workers_;
    std::deque<Thread*> queue_;
    // When each entry of the queue was queued.
    std::deque<std::chrono::steady_clock::time_point> queued_at_;
    Thread* monitor_task_ = nullptr;
};

}  // namespace kelp
