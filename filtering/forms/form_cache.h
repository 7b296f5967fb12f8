// The form cache: the values that users submitted in forms, per user, per page (host and
// path) and per field name, so that the Form Filler can fill the form in the next time the
// page is shown. A field is learned only once a page has declared it (shown it in a form),
// so a submission can set only fields that the user was shown.
//
// Kept in memory and in the file "formcache" of the data directory: a task on the timer
// thread saves it every 59.1 seconds when it changed, and closing saves it once more. Pages
// not touched for 62 days are dropped. The file holds, per user, "user = " + name, then per
// page with a value "page = " + key, "time = " + the page's time and one line
// "what = " + field + ":" + value per field with a value; fields declared but never set are
// not written.
//
// The cache is bounded: no more than kMaxPages pages and kMaxBytes of names and values in
// all, no more than kMaxFields fields per page, and no name or value longer than its limit
// is taken. When a new page or value would pass a bound, pages without values go first,
// then the pages touched longest ago.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/url/url.h"

namespace kelp {

// The page key of a URL: its host followed by its path (no scheme, port or query).
std::string form_page_key(const Url& url);

class FormCache {
public:
    using Clock = std::function<std::time_t()>;

    static constexpr unsigned long kSavePeriodMs = 59100;
    // 62 days.
    static constexpr long long kMaxAgeSeconds = 5356800;
    static constexpr std::size_t kMaxPages = 10000;
    static constexpr std::size_t kMaxFields = 256;
    static constexpr std::size_t kMaxBytes = std::size_t(16) << 20;
    static constexpr std::size_t kMaxNameSize = 256;
    static constexpr std::size_t kMaxKeySize = 2048;
    static constexpr std::size_t kMaxValueSize = 4096;
    // A larger file is not read.
    static constexpr std::size_t kMaxFileSize = std::size_t(64) << 20;

    // The save task runs on timer, or on the process-wide timer service when null; times
    // come from clock, or from the system's clock when it is empty.
    explicit FormCache(TimerService* timer = nullptr, Clock clock = {});
    // Closes the cache.
    virtual ~FormCache();
    FormCache(const FormCache&) = delete;
    FormCache& operator=(const FormCache&) = delete;

    // Closes, then with a non-empty path loads the file and starts the save task.
    void open(const std::string& path);
    // close_file.
    void close();
    // save_if_dirty (the task's run).
    void flush();
    // save, when the cache is open and something changed since the last load or save.
    bool save_if_dirty();

    // Creates the user, the page and the field (empty) when missing; a new field makes the
    // page's time now. An existing value stays.
    void declare_field(std::string_view user, const Url& url, std::string_view field);
    // Only when the user, the page and the field exist: the field takes the value and the
    // page's time becomes now.
    void set(std::string_view user, const Url& url, std::string_view field, std::string_view value);
    // The value of the field; false when there is none or it is empty.
    bool get(std::string_view user, const Url& url, std::string_view field, std::string& value);

    // Replaces the entries with those of the file. A missing file gives an empty cache; a
    // file that cannot be read as one gives an ERROR line and an empty cache (false).
    bool load();
    // Drops the pages older than 62 days and writes the rest through a fresh file renamed
    // over the old one; false when closed or when the file could not be written (an ERROR
    // line; the cache stays changed, so that the next pass tries again).
    bool save();

    std::size_t page_count();
    std::size_t byte_count();
    bool dirty();
    // Empty while closed.
    std::string path();

private:
    struct Page {
        std::time_t time = 0;
        std::map<std::string, std::string, std::less<>> fields;
        // What the page's key, field names and values take.
        std::size_t bytes = 0;
        std::size_t values = 0;
    };
    using Pages = std::map<std::string, Page, std::less<>>;
    using Users = std::map<std::string, Pages, std::less<>>;

    std::time_t now() const;
    TimerService& timer();
    // Stops the save task, saves when something changed, forgets the path and every entry.
    void close_file();
    // With the lock held.
    bool load_locked();
    void clear_locked();
    // The file's text; the pages too old are removed.
    std::string save_text_locked(std::time_t now);
    bool write_file(const std::string& target, const std::string& text);
    Page* find_page_locked(std::string_view user, std::string_view key);
    Page* make_page_locked(std::string_view user, std::string_view key, std::time_t time);
    void set_value_locked(Page& page, std::string_view field, std::string_view value);
    void erase_page_locked(Users::iterator user, Pages::iterator page);
    // Drops pages until a page of extra bytes fits: those without values first, then the
    // oldest. False when the extra bytes could never fit.
    bool make_room_locked(std::size_t extra_bytes);

    CriticalSection lock_;
    // Held while the file is written, so that an older copy never lands after a newer one.
    // Taken before lock_.
    std::mutex file_lock_;
    TimerService* timer_;
    Clock clock_;
    Thread* task_ = nullptr;
    std::string path_;
    bool dirty_ = false;
    Users users_;
    std::size_t page_count_ = 0;
    std::size_t bytes_ = 0;
};

// The save task: saves the cache when it changed.
class FormCacheTask : public Thread {
public:
    explicit FormCacheTask(FormCache& cache) : cache_(&cache) {}
    void run() override { cache_->flush(); }

private:
    FormCache* cache_;
};

// The process-wide cache, closed.
FormCache& form_cache();

}  // namespace kelp
