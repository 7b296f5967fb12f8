// The pages last seen using image maps: the Image Filter's HTML stage touches a page's URL
// when an image map shows on it, and the request and body stages of the page's images,
// which know the page only as their referrer, spare them while the entry is fresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/platform/critical_section.h"

namespace kelp {

// URL texts (compared exactly, case and trailing slash included) with the time of their
// last touch. An entry is held for the maximum age after its last touch and then dropped;
// expired entries are swept out on touches, so the set holds only what the last maximum
// age touched. Ages count on the monotonic clock, so that a change of the wall clock
// neither keeps nor drops an entry early.
class TimedUrlSet {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedUrlSet(std::chrono::seconds max_age) : max_age_(max_age) {}

    // The entry of the text gets the current time (a new one when it is not yet held).
    void touch(std::string_view url) { touch_at(url, Clock::now()); }
    // Whether the text was touched less than the maximum age ago.
    bool contains(std::string_view url) const { return contains_at(url, Clock::now()); }

    // As above at a given moment (for tests).
    void touch_at(std::string_view url, Clock::time_point now);
    bool contains_at(std::string_view url, Clock::time_point now) const;
    // The entries held, fresh or not yet swept.
    std::size_t size() const;

private:
    // Drops the expired entries; under the lock.
    void sweep(Clock::time_point now);

    mutable CriticalSection lock_;
    const std::chrono::seconds max_age_;
    std::unordered_map<std::string, Clock::time_point> entries_;
    // The size at which the next touch sweeps: twice what the last sweep left.
    static constexpr std::size_t first_sweep = 64;
    std::size_t sweep_at_ = first_sweep;
};

// The one set that every Image Filter shares; entries live for 1800 seconds.
TimedUrlSet& image_map_pages();

}  // namespace kelp
