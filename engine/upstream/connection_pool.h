// The pool of idle upstream HTTP connections, keyed by the address that each socket is
// connected to and the user it serves, with a periodic sweep on the timer thread that
// closes those that waited too long or that the far end closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/upstream/server_connection.h"
#include "foundation/net/host_port.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"

namespace kelp {

class ConnectionPool {
public:
    // Sweep runs, about seconds, that an idle connection may wait: beyond the soft limit
    // it goes when the far end closed it or sent something, beyond the hard limit always.
    // A crowded pool (more than kCrowdedPool connections) uses the lower pair.
    static constexpr unsigned long kSweepPeriodMs = 1000;
    static constexpr std::uint32_t kSweepExamineEvery = 8;
    static constexpr std::uint32_t kHardLimit = 60;
    static constexpr std::uint32_t kSoftLimit = 30;
    static constexpr std::size_t kCrowdedPool = 300;
    static constexpr std::uint32_t kCrowdedHardLimit = 30;
    static constexpr std::uint32_t kCrowdedSoftLimit = 15;

    // The sweep is scheduled on timer, or on the process-wide timer service when null
    // (built only when the first sweep task is made).
    explicit ConnectionPool(TimerService* timer = nullptr);
    // Clears the pool.
    virtual ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Makes sure that the sweep task exists.
    void start();
    // The oldest idle connection to address for user, made fresh; connections that the
    // far end closed or that hold unasked data are dropped on the way. Null when none.
    std::unique_ptr<ServerConnection> get(const HostPort& address, const std::string& user);
    // Takes a connection back after handing its traffic over. One that is closed, or that
    // still has bytes (or the end of the stream) waiting, is closed and deleted instead.
    void put(std::unique_ptr<ServerConnection> connection);
    // One run of the periodic clean-up; the pool is examined every 8th run.
    void sweep();
    // Cancels the sweep task and deletes every idle connection.
    void clear();

    std::size_t idle_count();
    // Sweep runs since the sweep task was made.
    std::uint32_t tick();

    // "host:port;user".
    static std::string key_of(const HostPort& address, const std::string& user);

private:
    using IdleMap = std::multimap<std::string, std::unique_ptr<ServerConnection>>;

    void ensure_task();
    TimerService& timer();

    CriticalSection lock_;
    TimerService* timer_;
    Thread* task_ = nullptr;
    std::uint32_t tick_ = 0;
    // Under one key in the order the connections were put.
    IdleMap idle_;
};

// The sweep task: runs the pool's sweep.
class ConnectionPoolTask : public Thread {
public:
    explicit ConnectionPoolTask(ConnectionPool& pool) : pool_(&pool) {}
    void run() override { pool_->sweep(); }

private:
    ConnectionPool* pool_;
};

// The process-wide pool of idle HTTP connections.
ConnectionPool& http_connection_pool();

}  // namespace kelp
