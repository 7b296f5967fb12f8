/*
 * Counts units under a mutex; waiters sleep on a condition variable until the count is above zero.
 */
#include "foundation/platform/semaphore.h"

namespace kelp {

Semaphore::Semaphore(long initial_count)
    : count_(initial_count < 0 ? 0 : (initial_count > kMaximumCount ? kMaximumCount : initial_count)) {}

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested again after each wake-up, so the count cannot drop below zero.
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

void Semaphore::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ >= kMaximumCount) return;
        ++count_;
    }
    available_.notify_one();
}

long Semaphore::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace kelp
