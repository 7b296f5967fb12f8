// The service registry: the system's own service manager on a directory that holds one
// record per installed service. A record keeps what the service was installed with (display
// name, start type, command) and what its process last reported (state, process id, status).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// The service states, numbered as the Windows service manager numbers them.
enum class ServiceState {
    stopped = 1,
    start_pending = 2,
    stop_pending = 3,
    running = 4,
    continue_pending = 5,
    pause_pending = 6,
    paused = 7,
};

// "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING", "CONTINUE_PENDING",
// "PAUSE_PENDING", "PAUSED".
const char* service_state_name(ServiceState state);
// False for a text that names no state.
bool parse_service_state(std::string_view text, ServiceState& state);

inline constexpr int kServiceTypeOwnProcess = 16;
inline constexpr int kServiceTypeShareProcess = 32;
inline constexpr unsigned kServiceAcceptStop = 1;
inline constexpr unsigned kServiceAcceptShutdown = 4;

// The status a running service reports about itself.
struct ServiceStatus {
    ServiceState state = ServiceState::stopped;
    int service_type = kServiceTypeOwnProcess;
    unsigned controls_accepted = 0;
    int exit_code = 0;
    int check_point = 0;
    int wait_hint = 0;
};

struct ServiceRecord {
    std::string name;  // the record's file name without ".service"
    std::string display_name;
    bool auto_start = false;
    // The command as one text, for people (pieces with a blank quoted) ...
    std::string command_line;
    // ... and as the argument list that is run (program first), never through a shell.
    std::vector<std::string> command;
    ServiceStatus status;
    // The process that runs the service, with its start time to tell it from a later
    // process that got the same id; 0 when none.
    pid_t process_id = 0;
    unsigned long long process_start = 0;
};

// The environment variable that names the registry directory.
inline constexpr char kServiceDirectoryVariable[] = "KELP_SERVICE_DIR";
// Set in the environment of a process that the registry started, to the service's name.
inline constexpr char kServiceLaunchVariable[] = "KELP_SERVICE_LAUNCH";

class ServiceRegistry {
public:
    // The directory of `default_directory`.
    ServiceRegistry();
    explicit ServiceRegistry(std::string directory);

    // $KELP_SERVICE_DIR when set; else /var/lib/kelp/services for root, and for anyone else
    // kelp/services in $XDG_STATE_HOME or in ~/.local/state.
    static std::string default_directory();

    const std::string& directory() const { return directory_; }
    // "<directory>/<name>.service".
    std::string record_path(std::string_view name) const;
    // The running mutex "x-<name>-running" in the directory.
    std::string running_mutex_path(std::string_view name) const;

    // Each operation answers 0 or the code of its failure: 1060 for a service that is not
    // installed, 1073 for one that is, 1392 for a damaged record, EINVAL for a name or a
    // text that cannot be stored, else the errno of the failed file operation.
    int read(std::string_view name, ServiceRecord& record) const;
    // Records a new service, making the directory when it is missing.
    int create(const ServiceRecord& record) const;
    int remove(std::string_view name) const;
    // Reads the record and lets `change` edit it, under the registry's lock. When `change`
    // answers 0 the record is written back; any other answer leaves it as it was and is
    // answered. Otherwise the code of the failure.
    int update(std::string_view name, const std::function<int(ServiceRecord&)>& change) const;
    // A service's record may be acted on (its command run, its process signalled) only
    // when it and the directory belong to this user and nobody else may write them:
    // 0, or EACCES.
    int check_private(std::string_view name) const;

    // The recorded process still runs (not ended, not a later process with its id).
    static bool process_is_alive(const ServiceRecord& record);
    // The recorded state, or STOPPED when the recorded process is gone.
    static ServiceState current_state(const ServiceRecord& record);

private:
    std::string directory_;
};

// The start time of a running process in clock ticks since boot; 0 when there is no such
// process or it has ended (also while its parent has not yet collected it).
unsigned long long process_start_time(pid_t process_id);

}  // namespace kelp
