// The pool of logged-in FTP clients between gateway requests, keyed by the FTP server
// and the proxy user, with a periodic sweep on the timer thread that drops those idle
// for too long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/ftp/pooled_ftp_client.h"
#include "foundation/net/host_port.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"

namespace kelp {

class FtpConnectionPool {
public:
    // Each sweep counts two ticks, so the limits are about seconds of idling: kIdleLimit
    // in a pool of up to kQuietPool clients, kCrowdedIdleLimit up to kCrowdedPool, and
    // none beyond, where the next sweep drops every client.
    static constexpr unsigned long kSweepPeriodMs = 1900;
    static constexpr std::uint32_t kTicksPerSweep = 2;
    static constexpr std::size_t kQuietPool = 100;
    static constexpr std::size_t kCrowdedPool = 200;
    static constexpr std::uint32_t kIdleLimit = 30;
    static constexpr std::uint32_t kCrowdedIdleLimit = 15;

    // The sweep is scheduled on timer, or on the process-wide timer service when null.
    explicit FtpConnectionPool(TimerService* timer = nullptr);
    // Clears the pool.
    virtual ~FtpConnectionPool();
    FtpConnectionPool(const FtpConnectionPool&) = delete;
    FtpConnectionPool& operator=(const FtpConnectionPool&) = delete;

    // Makes sure that the sweep task exists.
    void start();
    // The oldest idle client of server for user that logged in with ftp_user and
    // ftp_password; null when there is none. It is not tested: a control connection that
    // the server closed shows up as a failure of the next command.
    std::unique_ptr<PooledFtpClient> get(const HostPort& server, const std::string& user,
                                         const std::string& ftp_user, const std::string& ftp_password);
    // Takes a client back. One without a control connection, or with a data connection
    // still open (the reply of that transfer would meet its next command), is deleted.
    void put(std::unique_ptr<PooledFtpClient> client);
    // One run of the periodic clean-up.
    void sweep();
    // Cancels the sweep task and deletes every idle client.
    void clear();

    std::size_t idle_count();
    std::uint32_t tick();

    // "host:port;user".
    static std::string key_of(const HostPort& server, const std::string& user);

private:
    using IdleMap = std::multimap<std::string, std::unique_ptr<PooledFtpClient>>;

    void ensure_task();
    TimerService& timer();

    CriticalSection lock_;
    TimerService* timer_;
    Thread* task_ = nullptr;
    std::uint32_t tick_ = 0;
    // Under one key in the order the clients were put.
    IdleMap idle_;
};

// The sweep task: runs the pool's sweep.
class FtpPoolTask : public Thread {
public:
    explicit FtpPoolTask(FtpConnectionPool& pool) : pool_(&pool) {}
    void run() override { pool_->sweep(); }

private:
    FtpConnectionPool* pool_;
};

// The process-wide pool of logged-in FTP clients.
FtpConnectionPool& ftp_connection_pool();

}  // namespace kelp
