/*
 * Keeps upstream connections between requests so that a later request for the same address and
 * user can reuse one. Callers take a connection with get and give it back with put, each passing
 * ownership; a sweep on the timer thread removes those left idle. All three share the map and the
 * tick counter under one lock. Idle time is counted in ticks, not read from a clock.
 */
#include "engine/upstream/connection_pool.h"

#include <utility>
#include <vector>

#include "foundation/log/log.h"

namespace kelp {

ConnectionPool::ConnectionPool(TimerService* timer) : timer_(timer) {}

ConnectionPool::~ConnectionPool() { clear(); }

TimerService& ConnectionPool::timer() { return timer_ ? *timer_ : TimerService::instance(); }

std::string ConnectionPool::key_of(const HostPort& address, const std::string& user) {
    return address.to_string() + ";" + user;
}

// The timer runs the sweep with its own lock held and the sweep takes the pool's lock, so
// the pool schedules and cancels only while it holds none of its own.
void ConnectionPool::ensure_task() {
    {
        ScopedLock hold(lock_);
        if (task_) return;
    }
    timer().schedule_into(task_, lock_, new ConnectionPoolTask(*this), kSweepPeriodMs,
                          [this] { tick_ = 0; });
}

void ConnectionPool::start() { ensure_task(); }

std::unique_ptr<ServerConnection> ConnectionPool::get(const HostPort& address,
                                                      const std::string& user) {
    ensure_task();
    const std::string key = key_of(address, user);
    // Declared before the lock holder, so it is destroyed after it: dropped connections are closed
    // with the lock already released.
    std::vector<std::unique_ptr<ServerConnection>> dropped;
    ScopedLock hold(lock_);
    for (;;) {
        // Equal keys stay in insertion order, so lower_bound lands on the one put back first.
        auto oldest = idle_.lower_bound(key);
        if (oldest == idle_.end() || oldest->first != key) return nullptr;
        std::unique_ptr<ServerConnection> connection = std::move(oldest->second);
        idle_.erase(oldest);
        connection->set_fresh(true);
        if (connection->connected() && !connection->is_readable()) return connection;
        log_debug("Pooled connection closed by " + connection->address().to_string());
        dropped.push_back(std::move(connection));
    }
}

void ConnectionPool::put(std::unique_ptr<ServerConnection> connection) {
    if (!connection) return;
    // Comes before the checks, so the counts are handed over even when the connection is then
    // dropped.
    connection->report_traffic();
    if (!connection->connected()) return;  // deleted here, already closed
    // Bytes waiting now belong to no request that another client could send: whoever took
    // the connection next would read them as its own response.
    if (connection->is_readable()) {
        log_debug("Unread data from " + connection->address().to_string() + ", not pooled");
        return;
    }
    ensure_task();
    const std::string key = key_of(connection->address(), connection->user());
    ScopedLock hold(lock_);
    connection->set_pool_tick(tick_);
    idle_.emplace(key, std::move(connection));
}

void ConnectionPool::sweep() {
    std::vector<std::unique_ptr<ServerConnection>> closing;
    ScopedLock hold(lock_);
    ++tick_;
    if (tick_ % kSweepExamineEvery != 0) return;
    const bool crowded = idle_.size() > kCrowdedPool;
    const std::uint32_t hard = crowded ? kCrowdedHardLimit : kHardLimit;
    const std::uint32_t soft = crowded ? kCrowdedSoftLimit : kSoftLimit;
    for (auto entry = idle_.begin(); entry != idle_.end();) {
        ServerConnection& connection = *entry->second;
        // Example with the hard limit of 60: put at tick 3, a connection has waited 61 at tick 64
        // and goes; put at tick 4, it has waited exactly 60, stays, and goes at the next
        // examination, tick 72.
        const std::uint32_t idle = tick_ - connection.pool_tick();
        if (idle > hard ||
            (idle > soft && (!connection.connected() || connection.is_readable()))) {
            closing.push_back(std::move(entry->second));
            entry = idle_.erase(entry);
        } else {
            ++entry;
        }
    }
}

void ConnectionPool::clear() {
    Thread* task = nullptr;
    IdleMap dropped;
    {
        ScopedLock hold(lock_);
        // Leaving null behind keeps a second clear from cancelling the task again, and lets a
        // later get or put make a new one.
        task = std::exchange(task_, nullptr);
        dropped.swap(idle_);
    }
    if (task) timer().cancel(task);
}

std::size_t ConnectionPool::idle_count() {
    ScopedLock hold(lock_);
    return idle_.size();
}

std::uint32_t ConnectionPool::tick() {
    ScopedLock hold(lock_);
    return tick_;
}

ConnectionPool& http_connection_pool() {
    static ConnectionPool pool;
    return pool;
}

}  // namespace kelp
