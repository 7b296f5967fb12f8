// Waiting in tests on a condition rather than for a while.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kelp::test {

// Calls check every few milliseconds until it holds or `ms` have passed; its last answer.
inline bool wait_until(const std::function<bool()>& check, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return check();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kelp::test
