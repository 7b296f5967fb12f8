/*
 * Keeps the shared set of page URLs under one lock, refreshing known entries and sweeping out old
 * ones only when a new URL meets a full enough set.
 */
#include "filters/image_map_pages.h"

#include <algorithm>

namespace kelp {

void TimedUrlSet::touch_at(std::string_view url, Clock::time_point now) {
    ScopedLock hold(lock_);
    const auto found = entries_.find(std::string(url));
    if (found != entries_.end()) {
        found->second = now;
        return;
    }
    // Sweeping once the set has doubled keeps the work per touch constant on average.
    if (entries_.size() >= sweep_at_) sweep(now);
    entries_.emplace(url, now);
}

bool TimedUrlSet::contains_at(std::string_view url, Clock::time_point now) const {
    ScopedLock hold(lock_);
    const auto found = entries_.find(std::string(url));
    // An entry exactly max_age_ old counts as expired, matching the test in sweep, so sweeping
    // never changes an answer for the same moment.
    return found != entries_.end() && now - found->second < max_age_;
}

std::size_t TimedUrlSet::size() const {
    ScopedLock hold(lock_);
    return entries_.size();
}

void TimedUrlSet::sweep(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second >= max_age_; });
    // A sweep that leaves 100 entries sets the next at 200; one that leaves 10 sets it at 64, so
    // small sets are not swept constantly.
    sweep_at_ = std::max(first_sweep, entries_.size() * 2);
}

TimedUrlSet& image_map_pages() {
    static TimedUrlSet pages(std::chrono::seconds(1800));
    return pages;
}

}  // namespace kelp
