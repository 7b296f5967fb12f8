// The entry's server run: the service runner around the server task.
#pragma once

#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/entry_services.h"
#include "foundation/thread.h"

namespace kelp {

// Makes the task that the runner runs: its run serves until its request_stop.
using ServerTaskFactory = std::function<std::unique_ptr<Thread>(const ServerSettings&)>;

// Blocks the stop signals, builds the task, runs it with a ServiceRunner (as the service or
// on the console) and answers what the runner answered; the task and the runner are gone
// afterwards.
class RunnerServerLauncher : public ServerLauncher {
public:
    explicit RunnerServerLauncher(ServerTaskFactory make_task);

    bool run(const ServerSettings& settings, bool service_mode) override;
    std::string error_text() const override { return error_text_; }

private:
    ServerTaskFactory make_task_;
    std::string error_text_;
};

// The task that stands in for the server until the server is built: it serves nothing and
// waits until it is asked to stop.
class IdleServer : public Thread {
public:
    IdleServer();
    void run() override;
    void request_stop() override;

private:
    std::mutex lock_;
    std::condition_variable stopped_;
};

std::unique_ptr<Thread> make_idle_server(const ServerSettings& settings);

}  // namespace kelp
