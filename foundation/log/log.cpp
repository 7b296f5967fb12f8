/*
 * Turns a level and a text into one finished line and routes the process's log calls to a
 * replaceable target. In the base class, log checks the minimum level, format supplies a date-time
 * cached per thread, compose joins the pieces and the virtual write puts the line out. The proxy
 * passes its calls to the target through with_target, which counts the call as a reader, and
 * set_target uses those counts to learn when the previous target is no longer in use.
 */
#include "foundation/log/log.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "foundation/platform/thread.h"
#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp {

std::string level_name(int level) {
    switch (level) {
        case kLogDebug: return "DEBUG";
        case kLogInfo: return "INFO";
        case kLogWarning: return "WARNING";
        case kLogError: return "ERROR";
        default: return "";
    }
}

Log::Log(std::string prefix) : prefix_(std::move(prefix)) {}

Log::~Log() = default;

void Log::log(int level, const std::string& text) {
    // The parameter hides the method of the same name, hence this->. The call is virtual, so a
    // class that overrides level decides here.
    if (level < this->level()) return;
    try {
        write(format(level, text));
    } catch (...) {
        // Nothing a log call does may end the calling operation.
    }
}

void Log::set_level(int level) { minimum_level_.store(level, std::memory_order_relaxed); }

std::string Log::format(int level, const std::string& text) {
    // The local time of a second is converted once per thread: every conversion of the
    // process takes one lock, which a line per request would make a queue. Plain buffers,
    // which no thread's exit destroys before the static objects that still log.
    thread_local std::time_t second = -1;
    // Holds at most 63 characters and the closing zero; a longer date-time is cut.
    thread_local char date_time[64];
    const std::time_t now_second = std::time(nullptr);
    if (now_second != second) {
        DateTime now;
        now.set_from_time(now_second);
        const std::string text = format_date_time(now);
        const std::size_t length = std::min(text.size(), sizeof date_time - 1);
        text.copy(date_time, length);
        date_time[length] = '\0';
        // Set only after the buffer is filled: if the conversion throws, the old second stays and
        // the next line converts again.
        second = now_second;
    }
    return compose(date_time, current_thread_id_text(), level, text);
}

std::string Log::compose(const std::string& date_time, const std::string& thread_id, int level,
                         const std::string& text) const {
    // With prefix "web", thread id "7", level 2 and text "slow" the line is the date-time followed
    // by " web 7 WARNING: slow"; with level 9, which has no name, it ends in " web 7 slow".
    std::string line = date_time;
    line += ' ';
    if (!prefix_.empty()) {
        line += prefix_;
        line += ' ';
    }
    line += thread_id;
    line += ' ';
    std::string name = level_name(level);
    if (!name.empty()) {
        line += name;
        line += ": ";
    }
    line += text;
    return line;
}

// Overridden along with write, so that no line is formatted just to be dropped.
void NullLog::log(int, const std::string&) {}

void NullLog::write(const std::string&) {}

std::string NullLog::format(int, const std::string&) { return std::string(); }

LogProxy::LogProxy() : target_(new NullLog) {}

LogProxy::~LogProxy() {
    if (owns_) delete target_.load();
}

template <typename Call>
void LogProxy::with_target(Call call) const {
    unsigned slot;
    for (;;) {
        slot = epoch_.load() & 1;
        readers_[slot].fetch_add(1);
        // The epoch may have moved between reading it and registering, and then a replacement may
        // already have found this slot empty. Only a slot that is still current after registering
        // is one the next replacement waits for, so the target is loaded after this check.
        if ((epoch_.load() & 1) == slot) break;
        readers_[slot].fetch_sub(1);  // a replacement moved on meanwhile: register again
    }
    try {
        call(*target_.load());
    } catch (...) {
    }
    // Reached also when the call threw, because the exception is swallowed above; a count left
    // standing would make a later replacement wait forever.
    readers_[slot].fetch_sub(1);
}

void LogProxy::log(int level, const std::string& text) {
    with_target([&](Log& target) { target.log(level, text); });
}

void LogProxy::set_level(int level) {
    Log::set_level(level);
    // Changes the current target only: set_target does not carry the level over to the log that
    // follows.
    with_target([&](Log& target) { target.set_level(level); });
}

int LogProxy::level() const {
    int level = kLogInfo;
    with_target([&](Log& target) { level = target.level(); });
    return level;
}

void LogProxy::write(const std::string& line) {
    with_target([&](Log& target) { target.write(line); });
}

void LogProxy::set_target(Log* target, bool owned) {
    std::lock_guard<std::mutex> hold(replacing_);
    // Going on would delete the very log that stays installed. The ownership given with this call
    // is ignored.
    if (target && target == target_.load()) return;  // already the target
    if (!target) {
        target = new NullLog;
        owned = true;
    }
    Log* previous = target_.exchange(target);
    const bool previous_owned = owns_;
    owns_ = owned;
    // The target is exchanged before the epoch moves, so whoever registers in the new slot sees
    // the new target. With epoch 4 the old slot is 0: new calls count in slot 1 while this waits
    // for slot 0 to reach zero. A call from inside the target's own log or write would wait for
    // itself.
    const unsigned old_slot = epoch_.fetch_add(1) & 1;
    while (readers_[old_slot].load() != 0) std::this_thread::yield();
    if (previous_owned) delete previous;
}

LogProxy& log_proxy() {
    // Never destroyed: code that runs in static destructors may still log.
    static LogProxy* const proxy = new LogProxy;
    return *proxy;
}

void log_error(const std::string& text) { log_proxy().log(kLogError, text); }

void log_debug(const std::string& text) { log_proxy().log(kLogDebug, text); }

}  // namespace kelp
