// The entry's server run: the service runner around the server task.
#pragma once

#include <functional>
#include <memory>

#include "engine/program/entry_services.h"
#include "engine/server/server.h"

namespace kelp {

// Makes the server that the runner runs.
using ServerFactory = std::function<std::unique_ptr<Server>(const ServerSettings&)>;

// The server of the program, built with the configuration path and the verbose and reset
// choices.
std::unique_ptr<Server> make_server(const ServerSettings& settings);

// Blocks the stop signals, builds the server, runs it with a ServiceRunner (as the service or
// on the console) and answers what the runner answered; the server and the runner are gone
// afterwards. A server whose first cycle could not bind fails the run with its error, which
// the server has logged already.
class RunnerServerLauncher : public ServerLauncher {
public:
    explicit RunnerServerLauncher(ServerFactory make = make_server);

    bool run(const ServerSettings& settings, bool service_mode) override;
    std::string error_text() const override { return error_text_; }
    bool error_logged() const override { return error_logged_; }

private:
    ServerFactory make_server_;
    std::string error_text_;
    bool error_logged_ = false;
};

}  // namespace kelp
