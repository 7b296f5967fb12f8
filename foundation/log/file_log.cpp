#include "foundation/log/file_log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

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
    for (;;) {
        std::unique_lock<ShortLock> hold(pending_lock_);
        // While the file takes the lines slower than they come, callers wait for room.
        if (writing_ && pending_.size() >= kPendingBudget) {
            hold.unlock();
            sleep_ms(1);
            continue;
        }
        pending_ += line;
        pending_ += "\r\n";
        ++pending_lines_;
        // The caller writing now takes the line along before it returns.
        if (writing_) return;
        writing_ = true;
        break;
    }
    std::string text;
    try {
        for (;;) {
            unsigned lines;
            {
                std::lock_guard<ShortLock> hold(pending_lock_);
                if (pending_lines_ == 0) {
                    writing_ = false;
                    // The larger of the two emptied buffers keeps its room for the next lines.
                    text.clear();
                    if (pending_.capacity() < text.capacity()) pending_.swap(text);
                    return;
                }
                text.clear();
                text.swap(pending_);
                lines = std::exchange(pending_lines_, 0);
            }
            write_lines(text, lines);
        }
    } catch (...) {
        std::lock_guard<ShortLock> hold(pending_lock_);
        writing_ = false;
        throw;
    }
}

void FileLog::write_lines(const std::string& text, unsigned lines) {
    bool rotate = false;
    {
        std::shared_lock<std::shared_mutex> hold(lock_);
        if (!file_.is_open() || !append_line(file_.handle().fd, text)) return;
        // The size is looked at beside the other writers; only a rotation holds them up.
        const unsigned before = line_count_.fetch_add(lines);
        if ((before | kSizeCheckMask) != ((before + lines) | kSizeCheckMask))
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
