/*
 * Remembers submitted form values in nested maps (user, page, field) and mirrors them to a file.
 * declare_field creates the entries, set fills only those that exist, and get reads them back.
 * Changes raise dirty_, which makes the timer task or close write the file: the text is built
 * under lock_ and written with only file_lock_ held, so lookups do not wait for the disk. bytes_
 * and page_count_ must follow each change of the maps, because the bounds are checked against them
 * alone. Methods ending in _locked expect the caller to hold lock_.
 */
#include "filtering/forms/form_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/files/file_replacement.h"
#include "foundation/files/settings_lines.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp {

namespace {

// A text that may go into the file: one with a byte below 0x20 could end its line early
// and plant lines of its own (another user's values among them).
bool is_writable(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and text beyond
    // ASCII would be refused.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// The limit itself still counts as fresh; a time in the future gives a negative age and does not.
bool is_fresh(long long age) { return age >= 0 && age <= FormCache::kMaxAgeSeconds; }

// What a field takes of the cache's bytes.
std::size_t field_bytes(std::string_view name, std::string_view value) { return name.size() + value.size(); }

}  // namespace

// Addresses that differ only in scheme, port or query share one entry.
std::string form_page_key(const Url& url) { return url.host() + url.path(); }

FormCache::FormCache(TimerService* timer, Clock clock) : timer_(timer), clock_(std::move(clock)) {}

FormCache::~FormCache() { close(); }

std::time_t FormCache::now() const { return clock_ ? clock_() : std::time(nullptr); }

TimerService& FormCache::timer() { return timer_ ? *timer_ : TimerService::instance(); }

// The timer runs the save task with its own lock held and the task takes the cache's lock,
// so the cache schedules and cancels only while it holds none of its own.
void FormCache::open(const std::string& path) {
    close();
    if (path.empty()) return;
    {
        ScopedLock hold(lock_);
        path_ = path;
        load_locked();
    }
    timer().schedule_into(task_, lock_, new FormCacheTask(*this), kSavePeriodMs);
}

void FormCache::close() { close_file(); }

void FormCache::close_file() {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        // Taking the pointer out under the lock means that of two closing calls only one cancels
        // the task.
        task = std::exchange(task_, nullptr);
    }
    // Cancelled with no lock held, since a running task may be waiting for lock_ or file_lock_.
    if (task) timer().cancel(task);
    // Waits for a save in progress, so its older text is on disk before this one is written. A
    // save that starts later finds path_ empty and stops.
    std::lock_guard<std::mutex> file_hold(file_lock_);
    std::string target;
    std::string text;
    {
        ScopedLock hold(lock_);
        // The text must be taken before clear_locked empties the maps.
        if (!path_.empty() && dirty_) {
            target = path_;
            text = save_text_locked(now());
        }
        clear_locked();
        path_.clear();
    }
    if (!target.empty()) write_file(target, text);
}

void FormCache::flush() { save_if_dirty(); }

bool FormCache::save_if_dirty() {
    {
        ScopedLock hold(lock_);
        if (path_.empty() || !dirty_) return false;
    }
    // Called after lock_ is released, because save takes file_lock_ first; save tests path_ again
    // for a close in between.
    return save();
}

void FormCache::declare_field(std::string_view user, const Url& url, std::string_view field) {
    const std::string key = form_page_key(url);
    if (field.empty() || field.size() > kMaxNameSize || key.size() > kMaxKeySize || !is_writable(field) ||
        !is_writable(key) || !is_writable(user))
        return;
    const std::time_t time = now();
    ScopedLock hold(lock_);
    Page* page = find_page_locked(user, key);
    if (!page) page = make_page_locked(user, key, time);
    // A field already known returns here without renewing the page's time, so merely showing the
    // form again does not lengthen its life.
    if (!page || page->fields.find(field) != page->fields.end()) return;
    if (page->fields.size() >= kMaxFields) return;
    if (bytes_ + field.size() > kMaxBytes) {
        // Room is made for the whole page, which keeps it from being dropped itself.
        if (!make_room_locked(page->bytes + field.size())) return;
        // Making room may have freed this very page, so the old pointer is not used again. A
        // dropped page is made anew, and the room just made covers its key and the field.
        page = find_page_locked(user, key);
        if (!page) page = make_page_locked(user, key, time);
        if (!page) return;
    }
    page->fields.emplace(std::string(field), std::string());
    page->bytes += field.size();
    bytes_ += field.size();
    // dirty_ is not raised: a field without a value is not written to the file.
    page->time = time;
}

void FormCache::set(std::string_view user, const Url& url, std::string_view field, std::string_view value) {
    // Only the value is checked, as the user, key and field must match entries already held.
    if (value.size() > kMaxValueSize || !is_writable(value)) return;
    const std::string key = form_page_key(url);
    const std::time_t time = now();
    ScopedLock hold(lock_);
    Page* page = find_page_locked(user, key);
    if (!page) return;
    const auto found = page->fields.find(field);
    if (found == page->fields.end()) return;
    const std::size_t old_size = found->second.size();
    // Only growth needs room: replacing 3 bytes by 10 adds 7, while a shorter value always fits.
    if (value.size() > old_size && bytes_ + value.size() - old_size > kMaxBytes) {
        if (!make_room_locked(page->bytes + value.size() - old_size)) return;
        // The page may have been among those dropped, and then the value is not stored.
        page = find_page_locked(user, key);
        if (!page) return;
    }
    set_value_locked(*page, field, value);
    page->time = time;
    // Raised even for an equal value, because the page's new time has to reach the file too.
    dirty_ = true;
}

bool FormCache::get(std::string_view user, const Url& url, std::string_view field, std::string& value) {
    const std::string key = form_page_key(url);
    ScopedLock hold(lock_);
    Page* page = find_page_locked(user, key);
    if (!page) return false;
    const auto found = page->fields.find(field);
    // A declared field without a value counts as not found, and value is left untouched. Reading
    // does not renew the page's time.
    if (found == page->fields.end() || found->second.empty()) return false;
    value = found->second;
    return true;
}

FormCache::Page* FormCache::find_page_locked(std::string_view user, std::string_view key) {
    const auto pages = users_.find(user);
    if (pages == users_.end()) return nullptr;
    const auto page = pages->second.find(key);
    return page == pages->second.end() ? nullptr : &page->second;
}

FormCache::Page* FormCache::make_page_locked(std::string_view user, std::string_view key, std::time_t time) {
    // Room is made before the user's entry is looked up or created, since dropping pages can also
    // remove a user. The caller must know the page to be absent: an existing one would have its
    // key counted twice.
    if ((page_count_ >= kMaxPages || bytes_ + key.size() > kMaxBytes) && !make_room_locked(key.size()))
        return nullptr;
    Pages& pages = users_.try_emplace(std::string(user)).first->second;
    Page& page = pages.try_emplace(std::string(key)).first->second;
    page.time = time;
    page.bytes = key.size();
    bytes_ += key.size();
    ++page_count_;
    return &page;
}

// The field must exist, as the iterator is used unchecked. values counts the non-empty fields:
// going from "abc" to an empty text lowers it by one and both byte totals by 3.
void FormCache::set_value_locked(Page& page, std::string_view field, std::string_view value) {
    const auto found = page.fields.find(field);
    std::string& held = found->second;
    if (held.empty() && !value.empty()) ++page.values;
    if (!held.empty() && value.empty()) --page.values;
    page.bytes = page.bytes - held.size() + value.size();
    bytes_ = bytes_ - held.size() + value.size();
    held.assign(value);
}

// The totals are adjusted while the page still exists. A user goes with the last page, and dirty_
// is raised only if the file could hold something of this page.
void FormCache::erase_page_locked(Users::iterator user, Pages::iterator page) {
    bytes_ -= page->second.bytes;
    --page_count_;
    if (page->second.values > 0) dirty_ = true;
    user->second.erase(page);
    if (user->second.empty()) users_.erase(user);
}

bool FormCache::make_room_locked(std::size_t extra_bytes) {
    // An eighth is 2097152 bytes. A page at all its limits takes 2048 + 256 * (256 + 4096) =
    // 1116160, so a full page is never refused here.
    if (extra_bytes > kMaxBytes / 8) return false;
    // Down to seven eighths of each bound, so that room is not made again at the next page.
    const std::size_t page_goal = kMaxPages - kMaxPages / 8;
    // The goals are 14680064 bytes and fewer than 8750 pages. Both have to be met, whichever bound
    // led here.
    const std::size_t byte_goal = kMaxBytes - kMaxBytes / 8;
    struct Candidate {
        bool has_values;
        std::time_t time;
        // The names are copied because erasing frees the map nodes, and with them the keys that
        // references would point to.
        std::string user;
        std::string key;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(page_count_);
    for (const auto& [user, pages] : users_)
        for (const auto& [key, page] : pages) candidates.push_back(Candidate{page.values > 0, page.time, user, key});
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // False sorts before true, so pages without values come first, whatever their time.
        if (a.has_values != b.has_values) return !a.has_values;
        return a.time < b.time;
    });
    for (const Candidate& candidate : candidates) {
        if (page_count_ < page_goal && bytes_ + extra_bytes <= byte_goal) break;
        // Looked up afresh for each candidate; the user is still there, as it leaves only with its
        // last page.
        const auto user = users_.find(candidate.user);
        erase_page_locked(user, user->second.find(candidate.key));
    }
    return true;
}

void FormCache::clear_locked() {
    users_.clear();
    page_count_ = 0;
    bytes_ = 0;
    dirty_ = false;
}

bool FormCache::load() {
    ScopedLock hold(lock_);
    return load_locked();
}

bool FormCache::load_locked() {
    const std::time_t time_now = now();
    clear_locked();
    std::string text;
    std::string why;
    const SettingsText read = read_settings_text(path_, kMaxFileSize, text, why);
    if (read == SettingsText::missing) return true;
    if (read == SettingsText::refused) {
        log_error("Form cache " + path_ + " not loaded, starting empty: " + why);
        return false;
    }
    // A "user" line with an empty name starts the values of transactions without a user.
    bool has_user = false;
    std::string user;
    std::string page_key;
    std::time_t page_time = time_now;
    bool fresh = true;
    std::size_t at = 0;
    std::string line;
    std::string key;
    std::string value;
    while (next_line(text, at, line)) {
        if (!split_key_value(line, key, value)) continue;
        if (key == "user") {
            // The state set by "user", "page" and "time" lines applies to the "what" lines after
            // them. Clearing page_key keeps a stray "what" line from landing on the previous
            // user's page.
            has_user = true;
            user = value;
            page_key.clear();
            page_time = time_now;
            fresh = true;
        } else if (key == "page") {
            page_key = value;
            // A page without a "time" line counts as touched now.
            page_time = time_now;
            fresh = true;
        } else if (key == "time") {
            const DateTime parsed = parse_date_time(value);
            // An unreadable time makes the page stale, and its values are skipped.
            page_time = parsed.is_empty() ? 0 : datetime_to_time(parsed);
            fresh = !parsed.is_empty() && is_fresh(time_now - page_time);
        } else if (key == "what") {
            // The first colon separates, so "what = start:10:30" gives the field "start" the value
            // "10:30".
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos) continue;
            const std::string field = trim(std::string_view(value).substr(0, colon));
            const std::string_view field_value = std::string_view(value).substr(colon + 1);
            if (!has_user || field.empty() || page_key.empty() || !fresh) continue;
            if (field.size() > kMaxNameSize || page_key.size() > kMaxKeySize || field_value.size() > kMaxValueSize)
                continue;
            Page* page = find_page_locked(user, page_key);
            if (!page) {
                // The bounds are tested here so that make_page_locked has no need to make room,
                // which would drop pages already loaded. It therefore cannot return null below.
                if (page_count_ >= kMaxPages || bytes_ + page_key.size() > kMaxBytes) continue;
                page = make_page_locked(user, page_key, page_time);
            }
            // A field listed twice keeps the last value that fits. The size test for that case
            // adds the old size on the right instead of subtracting it on the left, so the
            // unsigned sum cannot wrap.
            const auto found = page->fields.find(field);
            if (found == page->fields.end()) {
                if (page->fields.size() >= kMaxFields || bytes_ + field_bytes(field, field_value) > kMaxBytes) continue;
                page->fields.emplace(field, std::string());
                page->bytes += field.size();
                bytes_ += field.size();
            } else if (bytes_ + field_value.size() > kMaxBytes + found->second.size()) {
                continue;
            }
            set_value_locked(*page, field, field_value);
        }
    }
    dirty_ = false;
    return true;
}

std::string FormCache::save_text_locked(std::time_t time_now) {
    std::string text;
    for (auto user = users_.begin(); user != users_.end();) {
        bool user_written = false;
        for (auto page = user->second.begin(); page != user->second.end();) {
            if (!is_fresh(time_now - page->second.time)) {
                // Done by hand because erase_page_locked also removes a user left without pages,
                // which would invalidate the outer loop's iterator.
                bytes_ -= page->second.bytes;
                --page_count_;
                page = user->second.erase(page);
                continue;
            }
            bool page_written = false;
            for (const auto& [field, value] : page->second.fields) {
                if (value.empty()) continue;
                // The user and page lines wait for the first value, so a page with only declared
                // fields leaves no trace in the file.
                if (!user_written) {
                    text += "user = " + user->first + "\r\n";
                    user_written = true;
                }
                if (!page_written) {
                    DateTime time;
                    time.set_from_time(page->second.time);
                    text += "page = " + page->first + "\r\ntime = " + format_date_time(time) + "\r\n";
                    page_written = true;
                }
                text += "what = " + field + ":" + value + "\r\n";
            }
            ++page;
        }
        user = user->second.empty() ? users_.erase(user) : std::next(user);
    }
    // Cleared as the text is taken, not after the write: a value set while the file is being
    // written raises it again and goes into the next save.
    dirty_ = false;
    return text;
}

bool FormCache::write_file(const std::string& target, const std::string& text) {
    FileReplacement file(target);
    // The old file is replaced only by a commit after a full write; a short write counts as a
    // failure.
    if (file.is_open() && file.stream().write(text.data(), text.size()) == text.size() && file.commit())
        return true;
    file.abandon();
    log_error("Error saving form cache to " + target);
    return false;
}

bool FormCache::save() {
    // Held from taking the text to the end of the write, so two saves cannot finish in the wrong
    // order.
    std::lock_guard<std::mutex> file_hold(file_lock_);
    std::string target;
    std::string text;
    {
        ScopedLock hold(lock_);
        if (path_.empty()) return false;
        target = path_;
        text = save_text_locked(now());
    }
    if (write_file(target, text)) return true;
    ScopedLock hold(lock_);
    // Undoes the clearing in save_text_locked. close_file cannot have emptied the cache meanwhile,
    // as it needs file_lock_.
    dirty_ = true;
    return false;
}

std::size_t FormCache::page_count() {
    ScopedLock hold(lock_);
    return page_count_;
}

std::size_t FormCache::byte_count() {
    ScopedLock hold(lock_);
    return bytes_;
}

bool FormCache::dirty() {
    ScopedLock hold(lock_);
    return dirty_;
}

std::string FormCache::path() {
    ScopedLock hold(lock_);
    return path_;
}

FormCache& form_cache() {
    // Built at the first call, with the process-wide timer service and the system's clock.
    static FormCache cache;
    return cache;
}

}  // namespace kelp
