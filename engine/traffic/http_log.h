// The HTTP header trace "http.log": the head of every message that the proxy receives or
// sends, each as an entry of a title line ("Received request", "Sent request", "Received
// response", "Sent response") with the thread and the time, an empty line, the message's
// first line and header lines, and two empty lines. Entries go through a buffer that is
// written out after 1.7 s without entries; the file is rotated into gzip archives once it
// reaches its maximum size.
//
// Credentials stay out of the file: it is created readable by this user only, the values
// of Authorization and Proxy-Authorization keep only their scheme, and URL logins are
// left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/traffic/header_trace.h"
#include "foundation/files/file_stream.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/time/clock.h"

namespace kelp {

class HttpLog : public HeaderTrace {
public:
    static constexpr std::int64_t kDefaultMaxSize = 1048576;
    static constexpr unsigned long kCheckPeriodMs = 300;
    static constexpr std::uint64_t kIdleFlushMs = 1700;

    // Closed. The idle check is scheduled on timer, or on the process-wide timer service
    // when null.
    explicit HttpLog(std::int64_t max_size = kDefaultMaxSize, TimerService* timer = nullptr);
    // Closes the log.
    ~HttpLog() override;

    // Closes, then opens the file for appending (created readable by this user only) and
    // schedules the idle check every 300 ms. A file that cannot be opened is logged as an
    // ERROR and leaves the log closed.
    void open(const std::string& path);
    // Cancels the idle check, writes out the buffer and closes the file.
    void close();
    bool is_open();

    // Appends one entry while the log is open; entries never interleave. The file is
    // rotated as soon as the entries reach the maximum size.
    void write(std::string_view title, const HttpMessage& message) override;

    // The idle check: after 1.7 s without an entry, writes out the buffer and rotates a
    // full file.
    void check_idle();

private:
    // With the lock held.
    bool open_file();
    void close_file();
    void flush_if_dirty();
    void rotate_if_full();

    const std::int64_t max_size_;
    TimerService* timer_;
    // Set while the log has its task, so that a closed log answers write at once.
    std::atomic<bool> open_{false};
    CriticalSection lock_;
    std::string path_;
    FileStream file_;
    BufferedStream buffer_{file_};
    Stopwatch idle_;
    Thread* task_ = nullptr;
    bool dirty_ = false;
    // The file's size and what the buffer holds.
    std::int64_t size_ = 0;
};

// The idle check's task.
class HttpLogTask : public Thread {
public:
    explicit HttpLogTask(HttpLog& log) : log_(&log) {}
    void run() override { log_->check_idle(); }

private:
    HttpLog* log_;
};

// The head of the message as the trace writes it: the first line and one "name: value"
// line per header value, each ended by CR LF, then an empty line; credentials reduced
// to their scheme and " [hidden]", URL logins left out. Empty when the head holds a
// line break.
std::string traced_head(const HttpMessage& message);

// The value of a credentials header as the trace writes it: "Basic [hidden]" for
// "Basic dXNlcjpwYXNz", "[hidden]" for a value without a scheme.
std::string hidden_credentials(std::string_view value);

}  // namespace kelp
