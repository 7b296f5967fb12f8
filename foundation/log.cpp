/*
 * Filters messages by level, composes a line from time, prefix, thread and level, and passes it to
 * the virtual write. LogProxy forwards calls to a replaceable target, held by a shared pointer
 * that is loaded anew for each call. That target is never null, because a NullLog stands in when
 * none is set.
 */
#include "foundation/log.h"

#include "foundation/date_text.h"
#include "foundation/date_time.h"
#include "foundation/thread.h"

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
    if (level < this->level()) return;
    try {
        write(format(level, text));
    } catch (...) {
        // Nothing a log call does may end the calling operation.
    }
}

void Log::set_level(int level) { minimum_level_.store(level, std::memory_order_relaxed); }

std::string Log::format(int level, const std::string& text) {
    DateTime now;
    now.now();
    return compose(format_date_time(now), current_thread_id_text(), level, text);
}

// With prefix "p", thread "7" and kLogError the line is the date, then "p 7 ERROR: " and the text.
// A level without a name leaves out the name and its colon.
std::string Log::compose(const std::string& date_time, const std::string& thread_id, int level,
                         const std::string& text) const {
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

void NullLog::log(int, const std::string&) {}

void NullLog::write(const std::string&) {}

std::string NullLog::format(int, const std::string&) { return std::string(); }

LogProxy::LogProxy() : target_(std::make_shared<NullLog>()) {}

LogProxy::~LogProxy() = default;

void LogProxy::log(int level, const std::string& text) {
    try {
        // The target applies its own level and format. The loaded pointer keeps an owned target
        // alive until the call returns, even if set_target replaces it meanwhile.
        target_.load()->log(level, text);
    } catch (...) {
    }
}

void LogProxy::set_level(int level) {
    Log::set_level(level);
    target_.load()->set_level(level);
}

void LogProxy::write(const std::string& line) {
    try {
        target_.load()->write(line);
    } catch (...) {
    }
}

void LogProxy::set_target(Log* target, bool owned) {
    // A second shared pointer made from the same raw pointer would have its own count, and an
    // owned target would be deleted twice.
    if (target && target == target_.load().get()) return;  // already the target
    std::shared_ptr<Log> next;
    if (!target)
        next = std::make_shared<NullLog>();
    else if (owned)
        next.reset(target);
    else
        next.reset(target, [](Log*) {});
    target_.store(std::move(next));
}

LogProxy& log_proxy() {
    // Never destroyed: code that runs in static destructors may still log.
    static LogProxy* const proxy = new LogProxy;
    return *proxy;
}

void log_error(const std::string& text) { log_proxy().log(kLogError, text); }

void log_debug(const std::string& text) { log_proxy().log(kLogDebug, text); }

}  // namespace kelp
