#include "foundation/log/file_log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/log/log_rotation.h"

namespace kelp {

namespace {

// The size is examined after every 16th line.
constexpr unsigned kSizeCheckMask = 15;

}  // namespace

FileLog::FileLog(std::string path, std::int64_t max_size)
    : path_(std::move(path)), max_size_(max_size) {
    std::unique_lock<std::shared_mutex> hold(lock_);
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

// One append of the whole line; false when the file did not take all of it.
static bool append_line(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void FileLog::write(const std::string& line) {
    const std::string text = line + "\r\n";
    bool check;
    {
        std::shared_lock<std::shared_mutex> hold(lock_);
        if (!file_.is_open() || !append_line(file_.handle().fd, text)) return;
        check = (line_count_.fetch_add(1) & kSizeCheckMask) == kSizeCheckMask;
    }
    if (check) {
        std::unique_lock<std::shared_mutex> hold(lock_);
        check_size();
    }
}

ConsoleFileLog::ConsoleFileLog(std::string path, std::int64_t max_size)
    : FileLog(std::move(path), max_size) {}

void ConsoleFileLog::write(const std::string& line) {
    FileLog::write(line);
    ScopedLock hold(console_lock_);
    console_.write_line(line);
}

}  // namespace kelp
