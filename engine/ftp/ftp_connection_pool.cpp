/*
 * Keeps logged-in FTP connections between requests so that a later request for the same server and
 * user can skip the login. get() moves a matching client out and put() moves it back stamped with
 * the current tick, so a client is owned either by the pool or by its borrower. A periodic sweep
 * advances the tick and closes clients that have waited too long. The map, the tick and the task
 * pointer are shared under lock_, while closing connections and calling the timer happen outside
 * it.
 */
#include "engine/ftp/ftp_connection_pool.h"

#include <utility>
#include <vector>

#include "foundation/log/log.h"

namespace kelp {

FtpConnectionPool::FtpConnectionPool(TimerService* timer) : timer_(timer) {}

FtpConnectionPool::~FtpConnectionPool() { clear(); }

TimerService& FtpConnectionPool::timer() { return timer_ ? *timer_ : TimerService::instance(); }

std::string FtpConnectionPool::key_of(const HostPort& server, const std::string& user) {
    return server.to_string() + ";" + user;
}

// The timer runs the sweep with its own lock held and the sweep takes the pool's lock, so
// the pool schedules and cancels only while it holds none of its own.
void FtpConnectionPool::ensure_task() {
    {
        ScopedLock hold(lock_);
        if (task_) return;
    }
    timer().schedule_into(task_, lock_, new FtpPoolTask(*this), kSweepPeriodMs,
                          [this] { tick_ = 0; });
}

void FtpConnectionPool::start() { ensure_task(); }

std::unique_ptr<PooledFtpClient> FtpConnectionPool::get(const HostPort& server, const std::string& user,
                                                        const std::string& ftp_user,
                                                        const std::string& ftp_password) {
    ensure_task();
    const std::string key = key_of(server, user);
    ScopedLock hold(lock_);
    // Several idle clients can share one key, so the whole run of equal keys is searched.
    for (auto entry = idle_.lower_bound(key); entry != idle_.end() && entry->first == key; ++entry) {
        PooledFtpClient& client = *entry->second;
        // The session is already logged in, so it may be reused only for the same FTP login and
        // password.
        if (client.ftp_user() != ftp_user || client.ftp_password() != ftp_password) continue;
        std::unique_ptr<PooledFtpClient> taken = std::move(entry->second);
        // The client is moved out first, because erasing the entry destroys what it still holds.
        idle_.erase(entry);
        return taken;
    }
    return nullptr;
}

void FtpConnectionPool::put(std::unique_ptr<PooledFtpClient> client) {
    if (!client) return;
    if (client->has_data()) {
        // An abandoned transfer: its final reply is not waited for either.
        log_debug("FTP: transfer from " + client->server().to_string() + " left open, not pooled");
        client->close_data(false);
        client->disconnect();
    }
    // This also catches the client just disconnected above, so a connection with a transfer still
    // open never enters the pool.
    if (!client->connected()) return;  // deleted here
    ensure_task();
    const std::string key = key_of(client->server(), client->user());
    ScopedLock hold(lock_);
    // Idle time counts from this return, not from when the connection was made.
    client->set_pool_tick(tick_);
    idle_.emplace(key, std::move(client));
}

void FtpConnectionPool::sweep() {
    // Closed after the lock is given back.
    std::vector<std::unique_ptr<PooledFtpClient>> closing;
    {
        ScopedLock hold(lock_);
        tick_ += kTicksPerSweep;
        const std::size_t held = idle_.size();
        // The fuller the pool, the shorter the permitted wait. The size is taken once before the
        // loop, so closing clients in this sweep does not relax the limit for those that follow.
        const std::uint32_t limit = held <= kQuietPool     ? kIdleLimit
                                    : held <= kCrowdedPool ? kCrowdedIdleLimit
                                                           : 0;
        for (auto entry = idle_.begin(); entry != idle_.end();) {
            // The tick has already advanced, so under the limit of 0 even a client returned just
            // before this sweep is closed.
            if (tick_ - entry->second->pool_tick() > limit) {
                closing.push_back(std::move(entry->second));
                entry = idle_.erase(entry);
            } else {
                ++entry;
            }
        }
    }
}

void FtpConnectionPool::clear() {
    Thread* task = nullptr;
    IdleMap dropped;
    {
        ScopedLock hold(lock_);
        task = std::exchange(task_, nullptr);
        dropped.swap(idle_);
    }
    // The cancel comes after the lock is released. The dropped clients are destroyed when the
    // function returns, after the cancel and also without the lock, as closing them may wait for
    // the network. A later get() or put() schedules a new task, since task_ is null again.
    if (task) timer().cancel(task);
}

std::size_t FtpConnectionPool::idle_count() {
    ScopedLock hold(lock_);
    return idle_.size();
}

std::uint32_t FtpConnectionPool::tick() {
    ScopedLock hold(lock_);
    return tick_;
}

FtpConnectionPool& ftp_connection_pool() {
    // Built on the first call, which the language makes safe between threads.
    static FtpConnectionPool pool;
    return pool;
}

}  // namespace kelp
