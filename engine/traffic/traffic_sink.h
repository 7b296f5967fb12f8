// Where upstream connections hand their byte counts: the traffic logger once it is open,
// nothing until then.
#pragma once

#include <string>

#include "foundation/platform/installed_service.h"

namespace kelp {

class TrafficSink {
public:
    virtual ~TrafficSink() = default;

    // The bytes that one transaction exchanged with a server host, for a user and a
    // content category. Called on worker threads and on the timer thread.
    virtual void record(const std::string& host, const std::string& user,
                        const std::string& category, double bytes_read, double bytes_written) = 0;
};

// Drops every count.
class DiscardingTrafficSink : public TrafficSink {
public:
    void record(const std::string&, const std::string&, const std::string&, double,
                double) override {}
};

// The process-wide sink; a DiscardingTrafficSink until another one is installed.
inline TrafficSink& traffic_sink() {
    return InstalledService<TrafficSink, DiscardingTrafficSink>::get();
}

// Installs the process-wide sink (not owned); null puts the discarding one back. A sink
// must be replaced before it is destroyed.
inline void set_traffic_sink(TrafficSink* sink) {
    InstalledService<TrafficSink, DiscardingTrafficSink>::install(sink);
}

}  // namespace kelp
