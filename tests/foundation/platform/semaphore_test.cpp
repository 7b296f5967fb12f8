// The counting semaphore: snapshots of the count and waking waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/platform/semaphore.h"

namespace kelp {
namespace {

TEST(Semaphore, CountIsASnapshotThatLeavesTheCount) {
    Semaphore three(3);
    EXPECT_EQ(three.count(), 3);
    EXPECT_EQ(three.count(), 3);
    Semaphore none(0);
    EXPECT_EQ(none.count(), 0);
    none.release();
    EXPECT_EQ(none.count(), 1);
    // Does not block, because the release above left a count of one to take.
    none.wait();
    EXPECT_EQ(none.count(), 0);
}

TEST(Semaphore, EachReleaseWakesOneWaiter) {
    Semaphore semaphore(0);
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            semaphore.wait();
            ++done;
        });
    // A release may come before its waiter is waiting; the count keeps it until then.
    for (int i = 0; i < 4; ++i) semaphore.release();
    // If a release were lost, one waiter would stay blocked and this join would hang.
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(Semaphore, NeverCountsBeyondItsMaximum) {
    Semaphore full(Semaphore::kMaximumCount);
    // At the maximum a further release is dropped, and the count neither grows nor wraps.
    full.release();
    EXPECT_EQ(full.count(), Semaphore::kMaximumCount);
}

}  // namespace
}  // namespace kelp
