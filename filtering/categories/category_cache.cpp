/*
 * Remembers the category of each host with the time it was entered, and keeps the entries in a
 * text file across runs. put adds to entries_ and get reads from it; open loads the file and
 * schedules the expiry task; expire_at drops old entries and saves when something changed. lock_
 * guards the entries and is not held while the lines are written; file_lock_, taken before it,
 * keeps save and clear from crossing.
 */
#include "filtering/categories/category_cache.h"

#include <vector>

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"

namespace kelp {

namespace {

constexpr std::size_t kMaxHostLength = 255;

constexpr bool is_host_byte(char c) { return is_alnum(c) || c == '.' || c == '-' || c == '_'; }

struct SavedEntry {
    std::string host;
    std::string category;
    std::time_t made;
};

}  // namespace

// ':' is refused, so "host:8080" is not cached and the first ':' of a saved line is sure to end
// the host.
bool is_cacheable_host(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostLength) return false;
    for (char c : host)
        if (!is_host_byte(c)) return false;
    return true;
}

CategoryCache::CategoryCache(TimerService* timer) : timer_(timer), last_pass_(std::time(nullptr)) {}

CategoryCache::~CategoryCache() { close(); }

TimerService& CategoryCache::timer() { return timer_ ? *timer_ : TimerService::instance(); }

// The timer runs the expiry pass with its own lock held and the pass takes the cache's
// lock, so the cache schedules and cancels only while it holds none of its own.
bool CategoryCache::open(const std::string& path) {
    close();
    if (path.empty()) return true;
    {
        ScopedLock hold(lock_);
        path_ = path;
        last_path_ = path;
        load_locked();
    }
    timer().schedule_into(task_, lock_, new CategoryCacheTask(*this), kExpiryPeriodMs);
    return true;
}

void CategoryCache::close() {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        task = std::exchange(task_, nullptr);
    }
    if (task) timer().cancel(task);
    // Runs before path_ is cleared, because save needs it to find the file.
    if (changed()) save();
    ScopedLock hold(lock_);
    path_.clear();
}

void CategoryCache::clear() {
    std::lock_guard<std::mutex> file_hold(file_lock_);
    std::string target;
    {
        ScopedLock hold(lock_);
        entries_.clear();
        target = path_.empty() ? last_path_ : path_;
    }
    if (!target.empty()) delete_file(target);
}

bool CategoryCache::get(std::string_view host, std::string& category) {
    ScopedLock hold(lock_);
    const auto found = entries_.find(host);
    if (found == entries_.end()) return false;
    category = found->second.category;
    return true;
}

void CategoryCache::put(std::string_view host, std::string_view category) {
    // An empty category is refused here and in load_locked, so a true result from get comes with a
    // non-empty text.
    if (!is_cacheable_host(host) || category.empty()) return;
    const std::time_t now = std::time(nullptr);
    ScopedLock hold(lock_);
    insert_locked(host, category, now);
}

void CategoryCache::insert_locked(std::string_view host, std::string_view category, std::time_t made) {
    if (entries_.find(host) != entries_.end()) {
        changed_ = true;
        return;
    }
    // A full cache turns new hosts away; room comes back through expire_at, clear or a reload.
    if (entries_.size() >= kMaxEntries) return;
    entries_.emplace(std::string(host), Entry{std::string(category), made});
    changed_ = true;
}

bool CategoryCache::load() {
    ScopedLock hold(lock_);
    return load_locked();
}

bool CategoryCache::load_locked() {
    entries_.clear();
    changed_ = false;
    FileStream file(path_, kModeRead);
    if (!file.is_open()) return false;
    BufferedStream in(file);
    std::string line;
    while (in.read_line(line)) {
        const std::string text = trim(line);
        // The first ':' and the last '@' bound the category, so "h: a@b @" followed by a time
        // gives "a@b", and colons in the time do no harm.
        const std::size_t colon = text.find(':');
        const std::size_t at = text.rfind('@');
        if (colon == std::string::npos || at == std::string::npos || at < colon) continue;
        const std::string host = trim(std::string_view(text).substr(0, colon));
        const std::string category = trim(std::string_view(text).substr(colon + 1, at - colon - 1));
        const DateTime made = parse_date_time(std::string_view(text).substr(at + 1));
        if (category.empty() || made.is_empty() || !is_cacheable_host(host)) continue;
        if (entries_.size() >= kMaxEntries) break;
        entries_.emplace(host, Entry{category, datetime_to_time(made)});
    }
    if (in.last_error() != 0) {
        log_error("Error loading category cache from " + path_);
        return false;
    }
    return true;
}

bool CategoryCache::save() {
    std::lock_guard<std::mutex> file_hold(file_lock_);
    std::string target;
    {
        ScopedLock hold(lock_);
        target = path_;
    }
    if (target.empty()) return false;
    FileReplacement file(target);
    if (!file.is_open()) return false;
    // The lines are written from a copy, so that lookups need not wait for the disk.
    std::vector<SavedEntry> copy;
    {
        ScopedLock hold(lock_);
        // Cleared in the same hold as the copy: a put that adds an entry during the write sets it
        // again, so a later pass still saves it.
        changed_ = false;
        copy.reserve(entries_.size());
        for (const auto& [host, entry] : entries_) copy.push_back(SavedEntry{host, entry.category, entry.made});
    }
    bool written = true;
    {
        BufferedStream out(file.stream());
        DateTime made;
        for (const SavedEntry& entry : copy) {
            made.set_from_time(entry.made);
            if (!out.write_line(entry.host + ": " + entry.category + " @" + format_date_time(made))) {
                written = false;
                break;
            }
        }
        // flush comes first in the expression so that it runs even after a failed line, and either
        // failure keeps the file from being committed.
        written = out.flush() && written;
    }
    if (written && file.commit()) return true;
    file.abandon();
    log_error("Error saving category cache to " + target);
    return false;
}

void CategoryCache::expire() { expire_at(std::time(nullptr)); }

void CategoryCache::expire_at(std::time_t now) {
    bool save_now = false;
    {
        ScopedLock hold(lock_);
        if (now - last_pass_ < kPassSeconds) return;
        last_pass_ = now;
        // While the cache is crowded, each pass cuts the limit to two thirds, 900 to 600 to 400
        // for example, and integer division brings it down to 0 in the end. One pass that starts
        // below kCrowded puts the full limit back.
        max_age_ = entries_.size() >= kCrowded ? max_age_ * 2 / 3 : kMaxAgeSeconds;
        const std::size_t before = entries_.size();
        std::erase_if(entries_, [&](const auto& item) {
            const long long age = now - item.second.made;
            // A negative age means the clock was set back after the entry was made; the entry
            // would otherwise outlive the limit.
            return age > max_age_ || age < 0;
        });
        // At limit 0, entries made in this same second still survive the age test, so a cache that
        // stays crowded is emptied outright.
        if (max_age_ == 0 && entries_.size() >= kCrowded) entries_.clear();
        save_now = entries_.size() != before || changed_;
    }
    if (save_now) save();
}

std::size_t CategoryCache::size() {
    ScopedLock hold(lock_);
    return entries_.size();
}

long long CategoryCache::max_age() {
    ScopedLock hold(lock_);
    return max_age_;
}

bool CategoryCache::changed() {
    ScopedLock hold(lock_);
    return changed_;
}

std::string CategoryCache::path() {
    ScopedLock hold(lock_);
    return path_;
}

CategoryCache& category_cache() {
    static CategoryCache cache;
    return cache;
}

}  // namespace kelp
