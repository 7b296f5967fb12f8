// Millisecond timing: the monotonic tick count and the stopwatch.
#pragma once

#include <cstdint>

namespace kelp {

// Milliseconds of a monotonic clock (one tick is one millisecond).
std::uint64_t tick_count();

constexpr std::uint64_t ticks_to_ms(std::uint64_t ticks) { return ticks; }
constexpr std::uint64_t ms_to_ticks(std::uint64_t ms) { return ms; }

class Stopwatch {
public:
    // Starts at once; a stopwatch made not running keeps answering 0.
    explicit Stopwatch(bool running = true);

    // Accumulated time back to 0, counting from now.
    void start();
    // When running, first adds the time since the last reading; answers the
    // accumulated milliseconds.
    std::uint64_t elapsed_ms();

private:
    std::uint64_t last_reading_ = 0;
    std::uint64_t accumulated_ms_ = 0;
    bool running_;
};

}  // namespace kelp
