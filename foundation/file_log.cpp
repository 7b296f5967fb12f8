/*
 * Appends log lines to a file that is rotated once it reaches max_size, with a variant that also
 * prints each line on the console. The constructor and write take lock_ before they call open and
 * check_size, which take no lock themselves.
 */
#include "foundation/file_log.h"

#include "foundation/log_rotation.h"

namespace kelp {

namespace {

// The size is examined after every 16th line.
constexpr unsigned kSizeCheckMask = 15;

}  // namespace

FileLog::FileLog(std::string path, std::int64_t max_size)
    : path_(std::move(path)), max_size_(max_size) {
    ScopedLock hold(lock_);
    open();
    check_size();
}

FileLog::~FileLog() = default;

void FileLog::open() {
    line_count_ = 0;
    file_.open(path_, kModeAppend);
}

void FileLog::check_size() {
    if (!file_.is_open() || file_.size() < max_size_) return;
    file_.close();
    rotate_log_file(path_);
    open();
}

void FileLog::write(const std::string& line) {
    ScopedLock hold(lock_);
    if (!file_.is_open() || !file_.write_line(line)) return;
    // The sixteenth written line finds line_count_ at 15, and 15 & 15 equals the mask, so the size
    // is read then; reopening starts the count again.
    if ((line_count_++ & kSizeCheckMask) == kSizeCheckMask) check_size();
}

ConsoleFileLog::ConsoleFileLog(std::string path, std::int64_t max_size)
    : FileLog(std::move(path), max_size) {}

void ConsoleFileLog::write(const std::string& line) {
    FileLog::write(line);
    ScopedLock hold(console_lock_);
    console_.write_line(line);
}

}  // namespace kelp
