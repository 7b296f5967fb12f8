// The periodic task that keeps the settings on disk and the running server in step: it
// writes back the switches that the pages changed, has the server save a changed filter
// list or whitelist, and asks for a reload when another program changed a watched file.
#pragma once

#include "foundation/platform/thread.h"

namespace kelp {

class Configuration;

class ConfigWatcher : public Thread {
public:
    static constexpr unsigned long kPeriodMs = 500;
    static constexpr int kFirstCheckIntervalMs = 1000;
    static constexpr int kLongestCheckIntervalMs = 7000;

    explicit ConfigWatcher(Configuration& configuration) : configuration_(configuration) {}

    // One tick: the saves; then, once the check interval has passed, the comparison of
    // the watched files. After it has asked for a reload it does nothing more.
    void run() override;

    int check_interval_ms() const { return check_interval_ms_; }

private:
    Configuration& configuration_;
    int check_interval_ms_ = kFirstCheckIntervalMs;
    int elapsed_ms_ = 0;
    bool done_ = false;
};

}  // namespace kelp
