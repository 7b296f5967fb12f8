// The category cache: the content category of each host that the domain tables, a page's
// text or a PICS label gave, so that later requests to the host (images and scripts too)
// have it at once. Kept in the file "categorycache" of the data directory across runs,
// one line per host ("host: category @yyyy-mm-dd hh:mm:ss"), and aged out by a task on
// the timer thread.
#pragma once

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/time/date_time.h"

namespace kelp {

class CategoryCache {
public:
    static constexpr unsigned long kExpiryPeriodMs = 30000;
    // Expiry passes are at least this far apart.
    static constexpr long long kPassSeconds = 60;
    // 31 days.
    static constexpr long long kMaxAgeSeconds = 2678400;
    // From this many entries on, each pass lowers the age limit to two thirds.
    static constexpr std::size_t kCrowded = 7000;
    // No more hosts than this are taken, whatever their age.
    static constexpr std::size_t kMaxEntries = 100000;

    // The expiry task runs on timer, or on the process-wide timer service when null.
    explicit CategoryCache(TimerService* timer = nullptr);
    // Closes the cache.
    ~CategoryCache();
    CategoryCache(const CategoryCache&) = delete;
    CategoryCache& operator=(const CategoryCache&) = delete;

    // Closes, then with a non-empty path loads the file and starts the expiry task. With an
    // empty path the cache stays closed: it answers and takes entries in memory only.
    bool open(const std::string& path);
    // Stops the expiry task, saves the file when something changed and forgets the path.
    void close();
    // Removes every entry and deletes the file: the open one, or after close the one the
    // cache was last open on.
    void clear();

    // The host's category; a lookup does not make the entry younger.
    bool get(std::string_view host, std::string& category);
    // Inserts the host with the category and the current time unless the host is cached
    // already (the first put wins). Hosts that is_cacheable_host refuses, an empty
    // category and new hosts beyond kMaxEntries are not taken.
    void put(std::string_view host, std::string_view category);

    // Replaces the entries with those of the file; false when it cannot be opened or read.
    bool load();
    // Writes every entry to the file through a fresh file renamed over it; false when the
    // cache is closed or the file could not be written.
    bool save();
    // The periodic pass: at most one a minute ages entries out and saves what changed.
    void expire();
    // The pass as if the time were now.
    void expire_at(std::time_t now);

    std::size_t size();
    long long max_age();
    bool changed();
    // Empty while closed.
    std::string path();

private:
    struct Entry {
        std::string category;
        std::time_t made;
    };
    struct HostHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view host) const { return std::hash<std::string_view>()(host); }
    };
    using EntryMap = std::unordered_map<std::string, Entry, HostHash, std::equal_to<>>;

    // With the lock held.
    bool load_locked();
    void insert_locked(std::string_view host, std::string_view category, std::time_t made);
    TimerService& timer();

    CriticalSection lock_;
    // Held by save and clear across writing or deleting the file, so that an older copy
    // never lands after a newer one. Taken before lock_.
    std::mutex file_lock_;
    TimerService* timer_;
    Thread* task_ = nullptr;
    EntryMap entries_;
    std::string path_;
    std::string last_path_;
    bool changed_ = false;
    std::time_t last_pass_;
    long long max_age_ = kMaxAgeSeconds;
};

// The expiry task: runs the cache's expiry pass.
class CategoryCacheTask : public Thread {
public:
    explicit CategoryCacheTask(CategoryCache& cache) : cache_(&cache) {}
    void run() override { cache_->expire(); }

private:
    CategoryCache* cache_;
};

// A host name that may go into the cache and its file: 1 to 255 letters, digits, '.', '-'
// and '_'. Anything else could break the file's lines or plant lines of its own.
bool is_cacheable_host(std::string_view host);

// The process-wide cache, closed.
CategoryCache& category_cache();

}  // namespace kelp
