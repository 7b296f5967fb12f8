// The server: the "Listener" task that the service runner runs. Each cycle it loads the
// configuration, opens the main log, applies the settings to the process-wide objects, opens
// the persistent subsystems in a fixed order, binds the listening socket and accepts
// connections into the worker pool; when the accept loop ends it closes everything in a
// fixed order. A reload repeats the cycle; a stop request ends it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/config/configuration.h"
#include "engine/server/connection_task.h"
#include "engine/server/served_connections.h"
#include "engine/server/server_control.h"
#include "engine/server/server_subsystems.h"
#include "foundation/net/server_socket.h"
#include "foundation/platform/handler_pool.h"
#include "foundation/platform/thread.h"

namespace kelp {

class Server : public Thread, public ServerControl {
public:
    // The worker pool's maximum until the first cycle sets the configured one.
    static constexpr int kInitialMaxThreads = 30;
    // A reload lets the connections of the moment go on this long before it ends them.
    static constexpr unsigned long kReloadPauseMs = 1500;
    // Consecutive accept failures after which the server gives up.
    static constexpr int kAcceptFailureLimit = 31;

    // The server of the program: the standard subsystems, the standard connection task and
    // the program's own directory.
    Server(std::string configuration_path, bool verbose, bool reset);
    // A server on the given parts; program_directory is where relative directory settings
    // resolve.
    Server(std::string configuration_path, bool verbose, bool reset,
           std::unique_ptr<ServerSubsystems> subsystems, ConnectionTaskFactory make_task,
           std::string program_directory);
    ~Server() override;

    // The listener: the first main log, then cycles until no reload is asked for.
    void run() override;
    // Logs "Termination requested", sets the stop flag and wakes the accept loop.
    void request_stop() override;

    bool toggles_changed() override;
    bool save_filters() override;
    bool save_whitelist() override;
    // Starts the reload on a thread of its own and returns at once: it waits up to 1.5 s
    // (less when the server stops), stops the worker threads, sets the reload flag and wakes
    // the accept loop. Nothing happens while a reload is pending or the server is stopping.
    bool reload() override;

    // The steps of a cycle.
    // Loads the configuration, makes the log and data directories, clears the reload flag
    // and replaces the main log.
    void open_main_log();
    // Writes the process-wide settings from the configuration (and, once after a start with
    // reset, deletes the block cache file).
    void apply_settings();
    void log_banner();
    // One cycle: apply, open all, bind and accept, close all.
    void serve();
    // Binds the listening socket; false, logged at ERROR, when it cannot.
    bool bind();
    // The listening "host:port", or for every local address the machine's first IPv4
    // address with the listening port.
    std::string self_address() const;

    // The first cycle could not bind its listening socket, which ends the server; the text
    // ("Failed to bind to ...") says why.
    bool start_failed() const { return start_failed_; }
    const std::string& start_error() const { return start_error_; }
    bool reload_requested() const { return reload_requested_.load(); }
    // The port the listening socket is bound to; 0 while none is.
    int listening_port() const { return listening_.local_port(); }

    const Configuration& configuration() const { return configuration_; }
    HandlerPool& pool() { return pool_; }

private:
    friend class ServerReloader;

    void accept_loop();
    // A newly accepted connection: waits in the poller for its first request, or goes to
    // the pool at once when it cannot wait there.
    void take_connection(int descriptor);
    // A connection whose head has come whole (or that ended): a turn in the pool. The pool's
    // overload (more requests queued than its threshold, the oldest for a second) refuses
    // new connections at accept; a turn of a connection taken queues (the connections bound
    // the queue), so that no request in flight is dropped.
    void submit_turn(Thread* task);
    void close_all();
    // Stops every connection task and every worker thread.
    void stop_connections();
    // The reload thread's body.
    void reload_now();
    // Ends the serving state and waits for a reload that is under way.
    void end_serving();
    // The outcome of a save of the watcher: a written file clears the block list; the
    // first failure after a success is logged.
    bool saved(bool written, const std::string& path, bool& failure_logged);

    bool verbose_;
    bool reset_;
    std::string configuration_path_;
    std::atomic<bool> reload_requested_{false};
    ServerSocket listening_;
    // Before the pool, which deletes the tasks it still holds when it goes.
    ServedConnections connections_;
    HandlerPool pool_{kInitialMaxThreads};
    // Connections waiting for their next request (after the pool: a turn that ends parks
    // its connection here, and the poller hands connections to the pool).
    ConnectionPoller poller_;
    // Accepted descriptors from this number on are closed at once: the rest of the
    // process's descriptors stay for upstream connections and files.
    long client_descriptor_limit_ = 0;
    Configuration configuration_;
    std::unique_ptr<ServerSubsystems> subsystems_;
    ConnectionTaskFactory make_task_;
    int cycles_ = 0;
    bool start_failed_ = false;
    std::string start_error_;

    // Guards serving_, reload_pending_ and the reload thread's start.
    std::mutex reload_lock_;
    // The accept loop may run: from just before the bind until the loop has ended.
    bool serving_ = false;
    // A reload thread was started and has not been waited for yet.
    bool reload_pending_ = false;
    ThreadHandle reloader_;
    // A failed save of the filter list or the whitelist was logged (on the timer thread).
    bool filters_failure_logged_ = false;
    bool whitelist_failure_logged_ = false;
};

}  // namespace kelp
