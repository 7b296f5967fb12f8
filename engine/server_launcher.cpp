#include "engine/server_launcher.h"

#include "foundation/control_signals.h"
#include "foundation/service_runner.h"

namespace kelp {

RunnerServerLauncher::RunnerServerLauncher(ServerTaskFactory make_task)
    : make_task_(std::move(make_task)) {}

bool RunnerServerLauncher::run(const ServerSettings& settings, bool service_mode) {
    // Blocked before the task can start any thread, so that no thread of the server ever
    // takes a stop signal: the runner's control thread does.
    StopSignalsBlocked blocked;
    std::unique_ptr<Thread> task = make_task_(settings);
    ServiceRunner runner;
    const bool ran = runner.run(*task, service_mode);
    error_text_ = ServiceRunner::error_text(runner.last_error());
    return ran;
}

IdleServer::IdleServer() : Thread("Listener") {}

void IdleServer::run() {
    std::unique_lock<std::mutex> hold(lock_);
    stopped_.wait(hold, [this] { return stop_requested(); });
}

void IdleServer::request_stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        Thread::request_stop();
    }
    stopped_.notify_all();
}

std::unique_ptr<Thread> make_idle_server(const ServerSettings&) {
    return std::make_unique<IdleServer>();
}

}  // namespace kelp
