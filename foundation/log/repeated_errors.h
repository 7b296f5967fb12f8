// ERROR lines that a flood repeats ("Overloaded...", "Login failed from <address>", refused
// requests): the first of identical lines is written, the repeats that follow are counted
// and written as one line with their count at most every 10 s, so that a flood cannot fill
// the log and rotate its history away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelp {

class RepeatedErrors {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Writer = std::function<void(const std::string& line)>;
    static constexpr std::chrono::seconds kInterval{10};
    // Texts remembered at most; further texts are written as they come.
    static constexpr std::size_t kMaxTexts = 1024;

    // writer: where lines go (the process-wide log at ERROR when empty); clock: the steady
    // clock when empty.
    explicit RepeatedErrors(Writer writer = {}, Clock clock = {});

    // Writes the text, unless the same text was written within the interval: then it is
    // counted, and written with its count once the interval since the last line is over,
    // as "<text> (repeated <n> times)".
    void log(const std::string& text);
    // Writes the counts whose interval is over and forgets texts not seen for an interval
    // (from the timer, every second).
    void flush_due();
    // Forgets every text and count (a test starts afresh).
    void forget();

private:
    struct Seen {
        std::chrono::steady_clock::time_point written;
        unsigned long repeats = 0;
    };
    static std::string counted(const std::string& text, unsigned long repeats);
    // With the lock held: the lines of counts that are due, and texts forgotten.
    void collect_due(std::chrono::steady_clock::time_point now, std::vector<std::string>& lines);

    Writer writer_;
    Clock clock_;
    std::mutex lock_;
    std::unordered_map<std::string, Seen> seen_;
    std::atomic<bool> flush_scheduled_{false};
};

// The process's repeated ERROR lines, flushed every second on the timer.
RepeatedErrors& repeated_errors();

// Logs at ERROR through the process's repeated errors.
void log_repeated_error(const std::string& text);

}  // namespace kelp
