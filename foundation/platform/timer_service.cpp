/*
 * Runs tasks from one heap with the earliest due at the front, in ticks of 100 ms. A thread calls
 * tick() over and over; a pass advances the tick count and runs at most one due task, which is
 * then put back with a new due tick or deleted. The service owns a task from schedule() until it
 * deletes it. One lock guards the heap and is held while a task runs, so other threads' calls wait
 * for that run.
 */
#include "foundation/platform/timer_service.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace kelp {
namespace {

// The timer thread: a pass, then 10 ms after a pass that ran a task, 20 ms otherwise.
class TimerThread : public Thread {
public:
    explicit TimerThread(TimerService& service) : service_(service) {}
    void run() override {
        while (!stop_requested()) sleep_ms(service_.tick() ? 10 : 20);
    }

private:
    TimerService& service_;
};

void shutdown_instance_at_exit() { TimerService::instance().shutdown(); }

}  // namespace

// Never deleted, so a caller late in process exit still finds an object; once the exit handler has
// run, schedule() deletes what it is given and returns null.
TimerService& TimerService::instance() {
    static TimerService* service = [] {
        auto* made = new TimerService();
        std::atexit(shutdown_instance_at_exit);
        return made;
    }();
    return *service;
}

uint32_t TimerService::steady_clock_ms() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Rounds up to whole ticks and gives at least one: 710 ms becomes 8 ticks, 0 ms becomes 1.
uint32_t TimerService::period_ticks(unsigned long period_ms) {
    if (period_ms == 0) period_ms = 1;
    return static_cast<uint32_t>((period_ms + 99) / 100);
}

TimerService::TimerService(Clock clock, bool start_thread)
    : clock_(std::move(clock)), tick_base_(clock_()) {
    if (start_thread) thread_.start(new TimerThread(*this));
}

TimerService::~TimerService() { shutdown(); }

void TimerService::shutdown() {
    {
        ScopedLock hold(lock_);
        if (!running_) return;
        running_ = false;
    }
    // Joined without the lock, because a pass in progress may need it to finish.
    thread_.request_stop();
    thread_.join();
    ScopedLock hold(lock_);
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        delete heap_.back().task;
        heap_.pop_back();
    }
}

Thread* TimerService::schedule(Thread* task, unsigned long period_ms, bool repeat) {
    if (!task) return nullptr;
    ScopedLock hold(lock_);
    if (!running_) {
        delete task;
        return nullptr;
    }
    uint32_t period = period_ticks(period_ms);
    heap_.push_back(Entry{ticks_ + period, task, repeat, period});
    std::push_heap(heap_.begin(), heap_.end(), later);
    return task;
}

std::size_t TimerService::find(const Thread* task) const {
    for (std::size_t i = 0; i < heap_.size(); ++i)
        if (heap_[i].task == task) return i;
    return heap_.size();
}

void TimerService::remove_at(std::size_t index) {
    heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(index));
    // Erasing from the middle breaks the heap order, so it is built anew.
    std::make_heap(heap_.begin(), heap_.end(), later);
}

void TimerService::schedule_into(Thread*& slot, CriticalSection& lock, Thread* task,
                                 unsigned long period_ms, const std::function<void()>& taken) {
    // Scheduled before the caller's lock is taken: tick() holds lock_ while a task may take that
    // other lock, so nesting them the other way round here could deadlock.
    Thread* made = schedule(task, period_ms, true);
    if (!made) return;  // the service has shut down
    Thread* surplus = nullptr;
    {
        ScopedLock hold(lock);
        if (slot) {
            surplus = made;
        } else {
            slot = made;
            if (taken) taken();
        }
    }
    if (surplus) cancel(surplus);
}

void TimerService::cancel(Thread* task) {
    if (!task) return;
    ScopedLock hold(lock_);
    if (!running_) return;
    std::size_t index = find(task);
    if (index == heap_.size()) return;
    delete task;
    remove_at(index);
}

bool TimerService::tick() {
    ScopedLock hold(lock_);
    uint32_t steps = (clock_() - tick_base_) / 100;
    // Advances by whole ticks only: after 250 ms the base moves 200, and the other 50 count
    // towards the next tick.
    tick_base_ += steps * 100;
    ticks_ += steps;
    if (!running_ || heap_.empty() || heap_.front().due > ticks_) return false;
    Thread* task = heap_.front().task;
    try {
        task->run();
    } catch (...) {
        // The entry stays as it was: the task is tried again on the next pass.
        return false;
    }
    // The task may have scheduled or cancelled others meanwhile, so it is looked up again.
    std::size_t index = find(task);
    if (index == heap_.size()) return true;
    Entry entry = heap_[index];
    remove_at(index);
    if (entry.repeat) {
        // Counted from this pass, so periods missed during a delay are not made up.
        entry.due = ticks_ + entry.period;
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), later);
    } else {
        delete task;
    }
    return true;
}

uint32_t TimerService::tick_count() {
    ScopedLock hold(lock_);
    return ticks_;
}

std::size_t TimerService::task_count() {
    ScopedLock hold(lock_);
    return heap_.size();
}

}  // namespace kelp
