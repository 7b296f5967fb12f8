#include "foundation/platform/handler_pool.h"

#include <algorithm>

#include "foundation/platform/timer_service.h"

namespace kelp {

class PoolWorker : public Thread {
public:
    explicit PoolWorker(HandlerPool& pool) : pool_(pool) {
        ScopedLock hold(pool_.lock_);
        position_ = pool_.idle_workers_.insert(pool_.idle_workers_.end(), this);
        ++pool_.idle_;
    }

    ~PoolWorker() override {
        ScopedLock hold(pool_.lock_);
        pool_.idle_workers_.erase(position_);
        --pool_.idle_;
    }

    void run() override {
        for (;;) {
            {
                ScopedLock hold(pool_.lock_);
                if (pool_.stopping_ || stop_requested()) break;
            }
            Thread* task = pool_.take();
            if (!task) break;
            bool stopping;
            {
                ScopedLock hold(pool_.lock_);
                // A task taken while a stop began never starts; checked under the same
                // hold that makes the worker busy, so stop_all sees it either way.
                stopping = pool_.stopping_ || stop_requested();
                if (!stopping) {
                    pool_.idle_workers_.erase(position_);
                    --pool_.idle_;
                    position_ = pool_.busy_workers_.insert(pool_.busy_workers_.end(), this);
                    ++pool_.busy_;
                    current_ = task;
                }
            }
            if (stopping) {
                delete task;
                break;
            }
            run_guarded(*task);
            {
                ScopedLock hold(pool_.lock_);
                current_ = nullptr;
                pool_.busy_workers_.erase(position_);
                --pool_.busy_;
                position_ = pool_.idle_workers_.insert(pool_.idle_workers_.end(), this);
                ++pool_.idle_;
            }
            delete task;
        }
    }

    // Called under the pool's lock by stop_all: the worker and its running task stop.
    void stop_with_task() {
        request_stop();
        if (current_) current_->request_stop();
    }

private:
    friend class HandlerPool;
    HandlerPool& pool_;
    std::list<PoolWorker*>::iterator position_;
    Thread* current_ = nullptr;
};

namespace {

class PoolMonitorTask : public Thread {
public:
    explicit PoolMonitorTask(HandlerPool& pool) : pool_(pool) {}
    void run() override { pool_.monitor(); }

private:
    HandlerPool& pool_;
};

}  // namespace

HandlerPool::HandlerPool(int max_threads, bool schedule_monitor) {
    set_max_threads(max_threads);
    if (schedule_monitor) {
        Thread* task = TimerService::instance().schedule(new PoolMonitorTask(*this),
                                                         kMonitorPeriodMs, true);
        ScopedLock hold(lock_);
        monitor_task_ = task;
    }
}

HandlerPool::~HandlerPool() {
    Thread* task;
    {
        ScopedLock hold(lock_);
        task = monitor_task_;
        monitor_task_ = nullptr;
    }
    // Cancelled outside our lock: the timer runs the monitor with its own lock held.
    if (task) TimerService::instance().cancel(task);
    stop_all();
}

void HandlerPool::set_max_threads(int n) {
    ScopedLock hold(lock_);
    max_threads_ = std::clamp(n, 1, 5000);
    threshold_ = max_threads_ * 3 / 2 + 20;
}

int HandlerPool::max_threads() {
    ScopedLock hold(lock_);
    return max_threads_;
}

int HandlerPool::overload_threshold() {
    ScopedLock hold(lock_);
    return threshold_;
}

bool HandlerPool::overloaded() {
    ScopedLock hold(lock_);
    return overloaded_;
}

int HandlerPool::idle_count() {
    ScopedLock hold(lock_);
    return idle_;
}

int HandlerPool::busy_count() {
    ScopedLock hold(lock_);
    return busy_;
}

bool HandlerPool::has_spare_worker() {
    ScopedLock hold(lock_);
    return static_cast<std::size_t>(std::max(idle_, 0)) > queue_.size();
}

std::size_t HandlerPool::queued_count() {
    ScopedLock hold(lock_);
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(),
                                                  [](Thread* t) { return t != nullptr; }));
}

void HandlerPool::update_overload() {
    ScopedLock hold(lock_);
    long queued = queued_.count();
    if (overloaded_) {
        if (queued < threshold_ / 2) overloaded_ = false;
    } else if (queued > threshold_) {
        overloaded_ = true;
    }
}

void HandlerPool::submit(Thread* task) {
    if (!task) return;
    update_overload();
    bool refuse;
    {
        ScopedLock hold(lock_);
        refuse = stopping_ || overloaded_;
    }
    if (refuse) {
        delete task;
        return;
    }
    enqueue(task);
}

void HandlerPool::submit_continuation(Thread* task) {
    if (!task) return;
    bool refuse;
    {
        ScopedLock hold(lock_);
        refuse = stopping_;
    }
    if (refuse) {
        delete task;
        return;
    }
    enqueue(task);
}

bool HandlerPool::check_overload(std::chrono::milliseconds least_wait) {
    update_overload();
    ScopedLock hold(lock_);
    return overloaded_ && !queued_at_.empty() &&
           std::chrono::steady_clock::now() - queued_at_.front() >= least_wait;
}

void HandlerPool::enqueue(Thread* task) {
    bool start_worker;
    {
        ScopedLock hold(lock_);
        // Idle workers that entries already waiting will take are no reserve: in a burst
        // of connections the pool grows to its maximum instead of leaving them queued.
        const long waiting = static_cast<long>(queue_.size());
        queue_.push_back(task);
        queued_at_.push_back(std::chrono::steady_clock::now());
        start_worker = !stopping_ && idle_ - waiting <= 2 && idle_ + busy_ < max_threads_;
    }
    queued_.release();
    // A worker that cannot be started is logged by start_detached and deleted, which
    // takes it off the idle list again.
    if (start_worker) start_detached(new PoolWorker(*this));
}

Thread* HandlerPool::take() {
    queued_.wait();
    ScopedLock hold(lock_);
    if (queue_.empty()) return nullptr;
    Thread* task = queue_.front();
    queue_.pop_front();
    queued_at_.pop_front();
    return task;
}

void HandlerPool::monitor() {
    {
        ScopedLock hold(lock_);
        if (queue_.empty() && busy_ < idle_) {
            queue_.push_back(nullptr);
            queued_at_.push_back(std::chrono::steady_clock::now());
            queued_.release();
        }
    }
    update_overload();
}

void HandlerPool::stop_all() {
    {
        ScopedLock hold(lock_);
        stopping_ = true;
        for (auto* list : {&idle_workers_, &busy_workers_}) {
            for (PoolWorker* worker : *list) {
                worker->stop_with_task();
                queue_.push_back(nullptr);
                queued_at_.push_back(std::chrono::steady_clock::now());
                queued_.release();
            }
        }
    }
    for (;;) {
        lock_.enter();
        if (idle_ == 0 && busy_ == 0) break;
        lock_.leave();
        sleep_ms(10);
    }
    // Still holding the lock, with every worker gone: what is left in the queue never
    // started, and its semaphore units are taken back so the count ends at 0.
    std::deque<Thread*> left;
    left.swap(queue_);
    queued_at_.clear();
    while (queued_.count() > 0) queued_.wait();
    stopping_ = false;
    overloaded_ = false;
    lock_.leave();
    for (Thread* task : left) delete task;
}

}  // namespace kelp
