// The log: levels, the Log base, the NullLog and the process-wide LogProxy through
// which all code logs.
#pragma once

#include <atomic>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>

namespace kelp {

constexpr int kLogDebug = 0;
constexpr int kLogInfo = 1;
constexpr int kLogWarning = 2;
constexpr int kLogError = 3;

// "DEBUG", "INFO", "WARNING", "ERROR"; an empty text for any other level.
std::string level_name(int level);

class Log {
public:
    explicit Log(std::string prefix = "");
    virtual ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // When level reaches the minimum, formats the line and writes it; every exception
    // on the way is dropped.
    virtual void log(int level, const std::string& text);
    // Stores the minimum level.
    virtual void set_level(int level);
    // Puts one finished line (without its line end) somewhere.
    virtual void write(const std::string& line) = 0;
    // The line: local date-time, blank, [prefix, blank], thread id, blank,
    // [level name, ": "], text. Line ends are added when the line is written.
    virtual std::string format(int level, const std::string& text);

    // The minimum level of the lines this log keeps.
    virtual int level() const { return minimum_level_.load(std::memory_order_relaxed); }
    const std::string& prefix() const { return prefix_; }

protected:
    // The line of format from its pieces.
    std::string compose(std::string_view date_time, std::string_view thread_id, int level,
                        std::string_view text) const;

private:
    std::string prefix_;
    std::atomic<int> minimum_level_{kLogInfo};
};

// A log that writes nothing.
class NullLog : public Log {
public:
    explicit NullLog(std::string prefix = "") : Log(std::move(prefix)) {}
    void log(int level, const std::string& text) override;
    void write(const std::string& line) override;
    std::string format(int level, const std::string& text) override;
};

// Forwards to a target log, which applies its own minimum level; the proxy's level is
// the target's, so that code which asks before building a costly line follows what the
// target keeps. The target may be replaced while other threads log: a replaced target
// is deleted (when owned) only after every call using it has returned.
class LogProxy : public Log {
public:
    // Starts with an owned NullLog target.
    LogProxy();
    ~LogProxy() override;

    void log(int level, const std::string& text) override;
    void set_level(int level) override;
    // The current target's minimum level.
    int level() const override;
    void write(const std::string& line) override;

    // Replaces the target; the previous one is deleted when it was owned. A null
    // target is replaced by a NullLog.
    void set_target(Log* target, bool owned = true);

private:
    // Calls register in the reader count of the current epoch; a replacement switches the
    // target, moves to the other epoch and waits until the calls of the old one have
    // returned before it deletes the old target. Calls take no lock, and a replacement
    // never waits for calls that began after it.
    template <typename Call>
    void with_target(Call call) const;

    std::atomic<Log*> target_;
    bool owns_ = true;  // guarded by replacing_
    std::atomic<unsigned> epoch_{0};
    mutable std::atomic<long> readers_[2] = {0, 0};
    std::mutex replacing_;
};

// The process-wide proxy. It lives until the process ends, so logging from static
// destructors stays safe.
LogProxy& log_proxy();

// Logs on the process-wide proxy at ERROR and at DEBUG.
void log_error(const std::string& text);
void log_debug(const std::string& text);

}  // namespace kelp
