// A log target for tests: collects the finished lines, and an installer that puts it
// behind the process-wide LogProxy for the life of a test.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/log.h"
#include "foundation/log/repeated_errors.h"

namespace kelp::test {

class CaptureLog : public Log {
public:
    void write(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Installs a CaptureLog (minimum level DEBUG) as the process-wide target and puts a
// NullLog back when it goes. Errors that earlier tests repeated count afresh.
class LogCapture {
public:
    LogCapture() : log_(std::make_unique<CaptureLog>()) {
        repeated_errors().forget();
        log_->set_level(kLogDebug);
        log_proxy().set_target(log_.get(), false);
    }
    ~LogCapture() { log_proxy().set_target(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const { return log_->lines(); }
    // Whether a line that ends with tail was logged.
    bool has_line_ending(const std::string& tail) const;

private:
    std::unique_ptr<CaptureLog> log_;
};

// Whether line ends with tail.
inline bool ends_with(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool LogCapture::has_line_ending(const std::string& tail) const {
    for (const std::string& line : lines())
        if (ends_with(line, tail)) return true;
    return false;
}

}  // namespace kelp::test
