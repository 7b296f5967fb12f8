// The client of the service registry behind the program's service commands: one call at a
// time, keeping the code of its last failed call.
#pragma once

#include <string>
#include <vector>

#include "foundation/service/service_registry.h"

namespace kelp {

// How long a start waits for the started process to report that it runs.
inline constexpr unsigned long kServiceStartWaitMs = 30000;
// A stop polls the state this often, this many times, and then waits a little longer.
inline constexpr unsigned long kServiceStopPollMs = 10;
inline constexpr int kServiceStopPolls = 200;
inline constexpr unsigned long kServiceStopSettleMs = 100;

class ServiceController {
public:
    ServiceController() = default;
    explicit ServiceController(ServiceRegistry registry) : registry_(std::move(registry)) {}

    // The service has a record.
    bool is_installed(const std::string& name);
    // The service has a record and its state is not STOPPED (its process runs).
    bool is_active(const std::string& name);
    // Records an own-process service that runs `build_command_line` of the program (the
    // running program when empty) and the arguments, started automatically or on demand,
    // under the display name (the name when empty). 1073 when it is installed already.
    bool install(const std::string& name, const std::string& program_path,
                 const std::vector<std::string>& arguments, const std::string& display_name,
                 bool auto_start);
    // Removes the record; 1060 when there is none.
    bool uninstall(const std::string& name);
    // Runs the recorded command detached and waits until its process reports RUNNING:
    // 1056 when the service runs already, 1067 when its process ended first, 1053 when it
    // did not report in time. The process runs the recorded command: the arguments, which
    // a service gets at its start beside its name, change nothing that it runs.
    bool start(const std::string& name, const std::vector<std::string>* arguments = nullptr);
    // Sends the STOP control (SIGTERM) to the service's process, then polls every 10 ms,
    // at most 200 times, until it is STOPPED, and waits 100 ms more. True once the control
    // was sent, whether or not the stop completed in that time; 1062 when it was not running.
    bool stop(const std::string& name);

    // The code of the last failed call, 0 after a call that succeeded.
    int last_error() const { return error_; }
    std::string error_text() const;
    const ServiceRegistry& registry() const { return registry_; }

private:
    bool answer(int code);

    ServiceRegistry registry_;
    int error_ = 0;
};

}  // namespace kelp
