// The successful logins of the last while: user name -> the address it came from and the
// time of its last use, so that a user is known again without credentials. One cache
// serves the process; every operation holds the cache's own lock.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/platform/critical_section.h"
#include "foundation/time/date_time.h"

namespace kelp {

class LoginCache {
public:
    using Clock = std::function<DateTime()>;
    static constexpr int kDefaultTimeout = 3600;
    // Every this many additions, the stale entries are purged.
    static constexpr int kPurgeInterval = 800;

    // clock: the present local time; the system clock when empty.
    explicit LoginCache(Clock clock = {});

    // With a time-out above 0, the user's entry becomes {address, now}, and every 800th
    // addition purges the entries at least as old as the time-out. With a time-out of 0
    // or below nothing is remembered: the cache is emptied.
    void add(const std::string& user, const std::string& address);
    // An entry younger than the time-out is refreshed (true); an older one is removed.
    bool is_fresh(const std::string& user);
    // The one entry with the address, when it is younger than the time-out (refreshed);
    // false when none or several entries have the address, or the one is older (removed).
    bool user_for_address(const std::string& address, std::string& user);
    void remove(const std::string& user);
    // Removes the user's entry only when it came from the address, so that a failed
    // login elsewhere does not end another client's login.
    void remove_from(const std::string& user, const std::string& address);
    void clear();
    // Sets the time-out in seconds and empties the cache (each configuration cycle).
    void reset(int timeout_seconds);

    int timeout() const;
    std::size_t size() const;

private:
    struct Entry {
        std::string address;
        DateTime time;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;

    DateTime now() const;
    // Whether the entry is at least as old as the time-out at the given time.
    bool is_stale(const Entry& entry, const DateTime& now) const;

    mutable CriticalSection lock_;
    Clock clock_;
    Entries entries_;
    int additions_ = 0;
    int timeout_ = kDefaultTimeout;
};

// The process's cache of logins.
LoginCache& login_cache();

}  // namespace kelp
