// A traffic sink for tests that writes down every hand-over, installed as the
// process-wide sink for its lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/traffic/traffic_sink.h"

namespace kelp::test {

struct TrafficEntry {
    std::string host;
    std::string user;
    std::string category;
    double bytes_read = 0;
    double bytes_written = 0;

    bool operator==(const TrafficEntry&) const = default;
};

class TrafficRecorder : public TrafficSink {
public:
    TrafficRecorder() { set_traffic_sink(this); }
    ~TrafficRecorder() override { set_traffic_sink(nullptr); }
    TrafficRecorder(const TrafficRecorder&) = delete;
    TrafficRecorder& operator=(const TrafficRecorder&) = delete;

    void record(const std::string& host, const std::string& user, const std::string& category,
                double bytes_read, double bytes_written) override {
        std::lock_guard<std::mutex> hold(mutex_);
        entries_.push_back({host, user, category, bytes_read, bytes_written});
    }
    // The hand-overs that carried bytes, in order (those of 0 and 0 are left out).
    std::vector<TrafficEntry> counted() const {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<TrafficEntry> result;
        for (const auto& entry : entries_)
            if (entry.bytes_read > 0 || entry.bytes_written > 0) result.push_back(entry);
        return result;
    }
    std::size_t hand_overs() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<TrafficEntry> entries_;
};

}  // namespace kelp::test
