#include "engine/program/server_launcher.h"

#include "foundation/service/control_signals.h"
#include "foundation/service/service_runner.h"

namespace kelp {

std::unique_ptr<Server> make_server(const ServerSettings& settings) {
    return std::make_unique<Server>(settings.configuration_path, settings.verbose, settings.reset);
}

RunnerServerLauncher::RunnerServerLauncher(ServerFactory make) : make_server_(std::move(make)) {}

bool RunnerServerLauncher::run(const ServerSettings& settings, bool service_mode) {
    // Blocked before the server can start any thread, so that no thread of the server ever
    // takes a stop signal: the runner's control thread does.
    StopSignalsBlocked blocked;
    std::unique_ptr<Server> server = make_server_(settings);
    ServiceRunner runner;
    const bool ran = runner.run(*server, service_mode);
    if (ran && server->start_failed()) {
        error_text_ = server->start_error();
        error_logged_ = true;
        return false;
    }
    error_text_ = ServiceRunner::error_text(runner.last_error());
    error_logged_ = false;
    return ran;
}

}  // namespace kelp
