// Logs into a file that is rotated by size into gzip archives, and the same with a
// copy of every line on the console.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "foundation/files/file_stream.h"
#include "foundation/files/handle_stream.h"
#include "foundation/log/log.h"
#include "foundation/platform/short_lock.h"
#include "foundation/platform/thread.h"

namespace kelp {

// Appends each line with CR LF to the file, which stays open for the log's whole
// life. One caller at a time writes to the file: lines that others log meanwhile are
// added to what it writes next, in the order they came, and their callers go on at
// once, so that no log call waits for another's disk write and many lines cost one
// write. The size is examined after every 16th line written; at the maximum the file
// becomes the newest of its gzip archives (rotate_log_file) and a new file is
// started. The file is moved aside under the log's hold and compressed on a thread of
// its own, so that no writer waits for the compression; while one still runs, the file
// grows on and is rotated at a later check. A file that cannot be opened makes writing
// do nothing.
class FileLog : public Log {
public:
    // Opens the file and rotates it at once when it has already reached max_size.
    FileLog(std::string path, std::int64_t max_size);
    ~FileLog() override;

    void write(const std::string& line) override;

    const std::string& path() const { return path_; }
    std::int64_t max_size() const { return max_size_; }
    // Waits until the archive of the last rotation is written.
    void finish_archiving();

protected:
    // Appends lines (each with its CR LF) with one write, then examines the size when a
    // 16th line was among them.
    void write_lines(const std::string& text, unsigned lines);
    // With the lock held alone: resets the line counter and opens the file for appending,
    // creating it when missing.
    void open();
    // With the lock held alone: rotates the file when it is open and has reached the
    // maximum size, then opens it again.
    void check_size();

private:
    class Archiver;

    const std::string path_;
    const std::int64_t max_size_;
    FileStream file_;
    std::atomic<unsigned> line_count_{0};
    // Writers share it: each line goes down in one append, which keeps concurrent lines
    // whole, so no writer waits for another's write. Opening and rotating hold it alone.
    std::shared_mutex lock_;
    // Lines logged while another caller writes, for it to write next (at most
    // kPendingBudget bytes); held only to add to them or to take them.
    static constexpr std::size_t kPendingBudget = 1 << 20;
    ShortLock pending_lock_;
    std::string pending_;
    unsigned pending_lines_ = 0;
    // A caller is writing and takes the pending lines along.
    bool writing_ = false;
    // A compression of the moved file runs.
    std::atomic<bool> archiving_{false};
    // Last: it waits for the compression before the rest goes.
    ThreadHandle archiver_;
};

// A FileLog that also writes every line to the standard output, after the file and
// outside the file's lock (also when the file could not be opened).
class ConsoleFileLog : public FileLog {
public:
    ConsoleFileLog(std::string path, std::int64_t max_size);

    // Each console line goes out in one write of its own, so lines stay whole without a
    // hold that one writer's slow console would keep from the others.
    void write(const std::string& line) override;

private:
    HandleStream console_{HandleStream::Standard::output};
};

}  // namespace kelp
