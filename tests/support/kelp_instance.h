// The built proxy running on the console for an end-to-end test: a settings file with
// `bind_to` on a free loopback port and every folder in a fresh temporary folder, the
// program started with "-d -c FILE", ready once its port accepts, stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp::test {

// The program under test: $KELP_BINARY when set, else the one this build made.
std::string kelp_binary();

class KelpInstance {
public:
    // Starts the proxy; `settings` are further "key = value" lines appended to the
    // settings file, in which "@PORT@" stands for the listening port; verbose adds "-v",
    // so that DEBUG lines are logged too. Check `running` before use.
    explicit KelpInstance(const std::string& settings = "", bool verbose = false);
    // Kills the program when it still runs.
    ~KelpInstance();
    KelpInstance(const KelpInstance&) = delete;
    KelpInstance& operator=(const KelpInstance&) = delete;

    // The program listens; false when it ended or never accepted within 10 s.
    bool running() const { return running_; }
    int port() const { return port_; }
    // The program's process id; -1 when it is not running.
    pid_t pid() const;
    // "127.0.0.1:port", for curl's -x.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The proxy's own URL of a path: "http://127.0.0.1:port" + path.
    std::string url(const std::string& path) const { return "http://" + address() + path; }
    // The temporary folder that holds the settings, logs, data and the HTTP root.
    std::string folder() const { return scratch_.path().string(); }
    std::string http_root() const { return folder() + "/httproot"; }
    // The main log as written so far.
    std::string log() const;
    // Client connections the current run took so far ("Connect from" lines), less the one
    // with which the start was awaited; -1 before that one was logged.
    int client_connections() const;

    // SIGTERM, then waits for the end: the exit status (-1 when it did not end in 20 s).
    int stop();
    // SIGKILL, as a crash would end it, then waits for the end.
    void kill();
    // Starts the program again in the same folder with the same settings (on a fresh
    // port), once it has ended; false when it did not listen.
    bool restart();
    // What the program wrote to standard error, once stopped.
    std::string errors() const;
    // Why it did not start, for a test's failure message.
    const std::string& start_failure() const { return start_failure_; }

private:
    bool start(const std::string& settings, bool verbose);
    int connect_lines() const;

    ScratchDirectory scratch_;
    std::string settings_;
    bool verbose_ = false;
    // "Connect from" lines in the log before the current run started.
    int connections_before_ = 0;
    std::unique_ptr<SpawnedProgram> program_;
    int port_ = 0;
    bool running_ = false;
    std::string start_failure_;
};

}  // namespace kelp::test
