/*
 * Appends records of filter actions to a size-limited text file shared by all threads. The public
 * methods take the lock and the private helpers rely on it being held. A record is built pair by
 * pair in the buffered writer, then flushed, and the file size is checked only now and then, so
 * the file can grow somewhat past its limit before it is rotated.
 */
#include "filtering/core/crunch_log.h"

#include "foundation/files/files.h"
#include "foundation/log/log.h"
#include "foundation/log/log_rotation.h"
#include "foundation/platform/thread.h"
#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp {

namespace {

// The size is examined after every 128th record.
constexpr unsigned kSizeCheckMask = 127;

constexpr bool is_record_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> crunch_pair_line(std::string_view key, std::string_view value) {
    if (key.empty()) return std::nullopt;
    std::string line(key);
    if (value.empty()) return line;
    // A key of 15 or more characters is kept whole, which moves its " = " to the right.
    if (line.size() < CrunchLog::kKeyWidth) line.resize(CrunchLog::kKeyWidth, ' ');
    line += " = ";
    // White space is only remembered until a visible character follows, so " a\r\n b" becomes "a
    // b". No line end of the value survives to break the record.
    bool at_start = true;
    bool in_space = false;
    for (char c : value) {
        if (is_record_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space && !at_start) line += ' ';
        in_space = false;
        at_start = false;
        line += c;
    }
    // A trailing run still leaves one blank; a value of white space alone leaves the line ending
    // in " = ".
    if (in_space && !at_start) line += ' ';
    return line;
}


CrunchLog::CrunchLog(std::int64_t max_size) : max_size_(max_size) {}

CrunchLog::~CrunchLog() { close(); }

void CrunchLog::open(const std::string& path) {
    ScopedLock hold(lock_);
    open_file(path);
    rotate_if_needed();
}

void CrunchLog::close() {
    ScopedLock hold(lock_);
    if (!file_.is_open()) return;
    // Rotation opens a new file under the same path, so the close must come after it.
    rotate_if_needed();
    close_file();
}

bool CrunchLog::is_open() {
    ScopedLock hold(lock_);
    return file_.is_open();
}

std::string CrunchLog::path() {
    ScopedLock hold(lock_);
    return path_;
}

void CrunchLog::log_action(std::string_view filter_name, std::string_view user,
                           std::string_view resource, std::string_view referrer,
                           std::string_view key1, std::string_view value1, std::string_view key2,
                           std::string_view value2) {
    // Held for the whole record, including a rotation started by end_record, which replaces the
    // file under the writer.
    ScopedLock hold(lock_);
    if (!file_.is_open()) return;
    DateTime now;
    now.now();
    write_pair("time", format_date_time(now));
    write_pair("user", user);
    write_pair("filter", filter_name);
    write_pair("thread", current_thread_id_text());
    write_pair("resource", without_url_logins(resource));
    if (!referrer.empty()) write_pair("referrer", without_url_logins(referrer));
    // A caller with a single detail can pass an empty key for the other pair, which then writes no
    // line.
    write_pair(key1, without_url_logins(value1));
    write_pair(key2, without_url_logins(value2));
    end_record();
}

void CrunchLog::open_file(const std::string& path) {
    close_file();
    path_ = path;
    // Comes before the append open, so that the file already exists with its restricted access
    // when the stream opens it.
    create_private_file(path);
    if (!file_.open(path, kModeAppend))
        log_error("Failed to open file " + path + ": " + file_.error_message());
    record_count_ = 0;
}

void CrunchLog::close_file() {
    if (!file_.is_open()) return;
    // Buffered text has to reach the file while it is still open.
    writer_.flush();
    file_.close();
}

void CrunchLog::rotate_if_needed() {
    if (!file_.is_open() || file_.size() < max_size_) return;
    close_file();
    rotate_log_file(path_);
    open_file(path_);
}

void CrunchLog::write_pair(std::string_view key, std::string_view value) {
    if (auto line = crunch_pair_line(key, value)) writer_.write_line(*line);
}

void CrunchLog::end_record() {
    writer_.write_line("");
    writer_.flush();
    // The old count is tested: the 128th record sees 127, and 127 & 127 matches the mask.
    // Reopening sets the count back to 0.
    if ((record_count_++ & kSizeCheckMask) == kSizeCheckMask) rotate_if_needed();
}

CrunchLog& crunch_log() {
    // Built on first use, which the language makes thread-safe; it has no file until open is
    // called.
    static CrunchLog log;
    return log;
}

void log_filter_action(std::string_view filter_name, std::string_view user,
                       std::string_view resource, std::string_view referrer, std::string_view key1,
                       std::string_view value1, std::string_view key2, std::string_view value2) {
    crunch_log().log_action(filter_name, user, resource, referrer, key1, value1, key2, value2);
}

}  // namespace kelp
