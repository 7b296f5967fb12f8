/*
 * Reads the steady clock in milliseconds and lets a stopwatch sum the gaps between its readings.
 */
#include "foundation/time/clock.h"

#include <chrono>

namespace kelp {

std::uint64_t tick_count() {
    using namespace std::chrono;
    // The clock's epoch is unspecified, so only differences between counts carry meaning.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Stopwatch::Stopwatch(bool running) : running_(running) { start(); }

void Stopwatch::start() {
    accumulated_ms_ = 0;
    last_reading_ = tick_count();
}

std::uint64_t Stopwatch::elapsed_ms() {
    if (running_) {
        const std::uint64_t now = tick_count();
        accumulated_ms_ += now - last_reading_;
        // Moving the mark keeps the next call from adding this interval again.
        last_reading_ = now;
    }
    return accumulated_ms_;
}

}  // namespace kelp
