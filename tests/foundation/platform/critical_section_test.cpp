// Locks: recursion, scoped holds and locked references under contention.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/platform/critical_section.h"

namespace kelp {
namespace {

// A counter that is only consistent when every update holds the lock.
struct Counter {
    long value = 0;
    void add_slowly() {
        long seen = value;
        std::this_thread::yield();
        value = seen + 1;
    }
};

TEST(CriticalSection, IsRecursiveForTheHoldingThreadAndExcludesOthers) {
    CriticalSection section;
    section.enter();
    section.enter();  // a second enter on the same thread must not block
    bool other_got_in = false;
    std::thread other([&] {
        ScopedLock lock(section);
        other_got_in = true;
    });
    section.leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(other_got_in);  // still held once
    section.leave();
    other.join();
    EXPECT_TRUE(other_got_in);
}

TEST(CriticalSection, ScopedLockLeavesWhenAnExceptionPasses) {
    CriticalSection section;
    try {
        ScopedLock lock(section);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    bool entered = false;
    std::thread([&] {
        ScopedLock lock(&section);
        entered = true;
    }).join();
    EXPECT_TRUE(entered);
    ScopedLock nothing(static_cast<CriticalSection*>(nullptr));  // holds nothing
}

class Owner {
public:
    LockedRef<Counter> counter() { return LockedRef<Counter>(counter_, section_); }
    long value() {
        ScopedLock lock(section_);
        return counter_.value;
    }

private:
    CriticalSection section_;
    Counter counter_;
};

TEST(LockedRef, HoldsTheOwnersLockWhileItLivesAndPassesTheHoldOnWhenMoved) {
    Owner owner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto ref = owner.counter();
                LockedRef<Counter> moved(std::move(ref));  // ref no longer holds the lock
                moved->add_slowly();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(owner.value(), 2000);
}

}  // namespace
}  // namespace kelp
