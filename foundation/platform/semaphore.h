// The counting semaphore on which the worker pool's threads wait for tasks.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kelp {

class Semaphore {
public:
    static constexpr long kMaximumCount = 2147483647;

    explicit Semaphore(long initial_count = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without limit for one unit and takes it.
    void wait();
    // Adds one unit (nothing when the count is already at its maximum).
    void release();
    // A snapshot: 0 when no unit is available, else the count (at least 1).
    long count();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long count_;
};

}  // namespace kelp
