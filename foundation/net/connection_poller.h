// One poller (epoll) in which client connections wait between their turns on a worker: a
// connection waits here for the first byte of its next request and while it still sends
// that request's head, costing no thread. Once the head is whole, or the connection ended,
// the poller hands it on for a worker's turn; one whose time ran out is handed back to be
// closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "foundation/net/head_collector.h"
#include "foundation/platform/thread.h"

namespace kelp {

// A connection as the poller sees it.
class PolledConnection {
public:
    virtual ~PolledConnection();
    // The descriptor to wait on.
    virtual int poll_descriptor() const = 0;
    // Takes what waits without blocking (on the poller's thread).
    virtual HeadCollector::Progress take_input() = 0;
    // Whether a byte of the next request has arrived.
    virtual bool has_input() const = 0;
    // Milliseconds the connection may wait for its first byte, and then for the rest of
    // its head from its first byte; -1 without limit.
    virtual int wait_limit_ms() const = 0;

    // Before a turn: whether the turn may end with the connection waiting for its next
    // request in a poller (else the turn waits for it itself).
    virtual void set_may_wait(bool may_wait) = 0;
    // After a turn: the connection waits for its next request.
    virtual bool wants_to_wait() const = 0;
};

class ConnectionPoller {
public:
    // Called on the poller's thread, without its lock, with a connection that no longer
    // waits: ready for a turn (whole head or ended), or out of time. The callee owns it.
    using Handoff = std::function<void(PolledConnection*)>;

    ConnectionPoller(Handoff ready, Handoff expired);
    // Stops the thread and hands every waiting connection to `expired`.
    ~ConnectionPoller();
    ConnectionPoller(const ConnectionPoller&) = delete;
    ConnectionPoller& operator=(const ConnectionPoller&) = delete;

    // Makes the epoll set and starts the thread; false (logged) when it cannot.
    bool start();
    // Takes the connection until it is handed on. False, the connection left with the
    // caller, while the poller is not running or is closing its connections.
    bool park(PolledConnection* connection);
    // Hands every waiting connection to `expired` and refuses new ones until reopen.
    void close_all();
    void reopen();
    // Connections waiting.
    std::size_t count();
    // Started and not failed.
    bool running() const { return running_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::multimap<Clock::time_point, PolledConnection*>::iterator deadline;
        bool had_input = false;
    };
    class PollerThread;

    void run();
    // With the lock held: forgets the connection, and takes it out of the epoll set when
    // remove (else it stays there disarmed until its descriptor closes or it is armed again).
    void forget(PolledConnection* connection, bool remove);
    Clock::time_point deadline_after(const PolledConnection& connection, Clock::time_point now) const;
    void wake();

    Handoff ready_;
    Handoff expired_;
    std::atomic<bool> running_{false};
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex lock_;
    bool open_ = false;
    std::unordered_map<PolledConnection*, Entry> entries_;
    std::multimap<Clock::time_point, PolledConnection*> deadlines_;
    // When the thread wakes up next at the latest.
    Clock::time_point next_wake_;
    ThreadHandle thread_;
};

}  // namespace kelp
