/*
 * Remembers by user name the address and last use of each login and answers lookups by name or by
 * address. A successful lookup restarts the entry's age, so the time-out measures idle time and
 * not the time since the login. Stale entries leave when a lookup meets them or in the sweep that
 * add runs now and then.
 */
#include "engine/access/login_cache.h"

namespace kelp {

LoginCache::LoginCache(Clock clock) : clock_(std::move(clock)) {}

DateTime LoginCache::now() const {
    if (clock_) return clock_();
    DateTime time;
    time.now();
    return time;
}

// The bound is inclusive: with a time-out of 3600, an entry of 3599 seconds is fresh and one of
// 3600 is stale. Called with the lock held.
bool LoginCache::is_stale(const Entry& entry, const DateTime& now) const {
    return seconds_between(now, entry.time) >= timeout_;
}

void LoginCache::add(const std::string& user, const std::string& address) {
    ScopedLock hold(lock_);
    if (timeout_ <= 0) {
        entries_.clear();
        return;
    }
    const DateTime time = now();
    entries_[user] = Entry{address, time};
    // Calls are counted, also those that overwrite a known user, so the sweep does not depend on
    // the map's size. The entry just stored has age 0 and survives it.
    if (++additions_ < kPurgeInterval) return;
    additions_ = 0;
    std::erase_if(entries_, [&](const auto& pair) { return is_stale(pair.second, time); });
}

bool LoginCache::is_fresh(const std::string& user) {
    ScopedLock hold(lock_);
    const auto found = entries_.find(user);
    if (found == entries_.end()) return false;
    const DateTime time = now();
    if (is_stale(found->second, time)) {
        entries_.erase(found);
        return false;
    }
    found->second.time = time;
    return true;
}

bool LoginCache::user_for_address(const std::string& address, std::string& user) {
    ScopedLock hold(lock_);
    auto match = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.address != address) continue;
        // A second match ends the search before anything is refreshed or erased, even if one of
        // the two entries is stale.
        if (match != entries_.end()) return false;
        match = it;
    }
    if (match == entries_.end()) return false;
    const DateTime time = now();
    if (is_stale(match->second, time)) {
        entries_.erase(match);
        return false;
    }
    match->second.time = time;
    user = match->first;
    return true;
}

void LoginCache::remove(const std::string& user) {
    ScopedLock hold(lock_);
    entries_.erase(user);
}

void LoginCache::remove_from(const std::string& user, const std::string& address) {
    ScopedLock hold(lock_);
    const auto found = entries_.find(user);
    if (found != entries_.end() && found->second.address == address) entries_.erase(found);
}

void LoginCache::clear() {
    ScopedLock hold(lock_);
    Entries().swap(entries_);
}

void LoginCache::reset(int timeout_seconds) {
    ScopedLock hold(lock_);
    timeout_ = timeout_seconds;
    Entries().swap(entries_);
    additions_ = 0;
}

int LoginCache::timeout() const {
    ScopedLock hold(lock_);
    return timeout_;
}

std::size_t LoginCache::size() const {
    ScopedLock hold(lock_);
    return entries_.size();
}

LoginCache& login_cache() {
    // Built at the first call, so that static initializers of other files can use it before main.
    static LoginCache cache;
    return cache;
}

}  // namespace kelp
