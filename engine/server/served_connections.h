// The connection tasks that the server has handed to the worker pool and that have not ended
// yet. Stopping the tasks is the server's business: a task that a worker took just as the
// pool was stopped, or one that was never started, is asked to stop as well, and while a
// stop is under way every new task is asked to stop as soon as it is made.
#pragma once

#include <mutex>
#include <set>

#include "foundation/net/connection_poller.h"
#include "foundation/platform/handler_pool.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"

namespace kelp {

class ServedConnections {
public:
    // Asks every task to stop, and every task made from now on, until end_stop.
    void begin_stop();
    void end_stop();
    std::size_t count();

private:
    friend class ServedConnection;
    void add(Thread* task);
    void remove(Thread* task);

    CriticalSection lock_;
    bool stopping_ = false;
    std::set<Thread*> tasks_;
};

// One turn of a connection task as the server hands it to the pool: it owns the task it
// wraps, runs it, passes stop requests and exceptions on, and is one of the served
// connections for as long as it lives. With a poller, a task that is a polled connection
// and wants to wait for its next request after its turn goes to the poller instead of
// ending, unless that request has come whole already. While the pool has workers to spare,
// the turn first lingers a moment for the next request, which a client that keeps its
// connection busy sends at once.
class ServedConnection : public Thread {
public:
    // The time a turn lingers for the next request before its connection goes to the poller.
    static constexpr int kLingerMs = 1;

    ServedConnection(ServedConnections& connections, Thread* task, ConnectionPoller* poller = nullptr,
                     HandlerPool* pool = nullptr);
    ~ServedConnection() override;

    void run() override;
    void request_stop() override;
    void on_exception(const std::string& text) override;

private:
    // Whether the next request has come whole within the linger time; without linger the
    // turn ends at once, and the poller takes the connection with what has come.
    bool next_request_came(PolledConnection& polled, bool linger);

    ServedConnections& connections_;
    ConnectionPoller* poller_;
    HandlerPool* pool_;
    // Guards task_, which a stop request reaches from another thread: once the task is in
    // the poller it is no longer this turn's.
    std::mutex task_lock_;
    Thread* task_;
};

}  // namespace kelp
