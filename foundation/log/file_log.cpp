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

// Compresses the file that a rotation moved aside into the newest archive.
class FileLog::Archiver : public Thread {
public:
    explicit Archiver(FileLog& log) : Thread("Log archiver"), log_(log) {}
    void run() override {
        archive_moved_log(log_.path_);
        log_.archiving_ = false;
    }

private:
    FileLog& log_;
};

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
    if (!file_.is_open() || file_.size() < max_size_ || archiving_) return;
    file_.close();
    const bool moved = move_log_aside(path_);
    open();
    if (!moved) return;
    archiving_ = true;
    // Without a thread of its own the compression runs here.
    if (!archiver_.start(new Archiver(*this))) {
        archive_moved_log(path_);
        archiving_ = false;
    }
}

void FileLog::finish_archiving() {
    std::unique_lock<std::shared_mutex> hold(lock_);
    archiver_.join();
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
    bool rotate = false;
    {
        std::shared_lock<std::shared_mutex> hold(lock_);
        if (!file_.is_open() || !append_line(file_.handle().fd, text)) return;
        // The size is looked at beside the other writers; only a rotation holds them up.
        if ((line_count_.fetch_add(1) & kSizeCheckMask) == kSizeCheckMask)
            rotate = !archiving_ && file_.size() >= max_size_;
    }
    if (rotate) {
        std::unique_lock<std::shared_mutex> hold(lock_);
        check_size();
    }
}

ConsoleFileLog::ConsoleFileLog(std::string path, std::int64_t max_size)
    : FileLog(std::move(path), max_size) {}

void ConsoleFileLog::write(const std::string& line) {
    FileLog::write(line);
    console_.write_line(line);
}

}  // namespace kelp
