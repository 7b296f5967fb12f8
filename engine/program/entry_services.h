// What the program's entry calls but does not own: the filter type registration, the client of
// the service manager and the server run. main() hands them to the entry, so each can be
// replaced on its own (and recorded in tests).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelp {

// The service manager client behind the commands stop, uninstall, install and start.
// Each call answers whether it succeeded; `error_text` describes the last failed call.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;

    virtual bool stop(const std::string& name) = 0;
    virtual bool uninstall(const std::string& name) = 0;
    virtual bool install(const std::string& name, const std::string& program_path,
                         const std::vector<std::string>& arguments,
                         const std::string& display_name, bool auto_start) = 0;
    virtual bool start(const std::string& name, const std::vector<std::string>& arguments) = 0;
    virtual std::string error_text() const = 0;
};

// What the server is built with.
struct ServerSettings {
    std::string configuration_path;
    bool verbose = false;
    bool reset = false;
};

// Builds the server and runs it until it stops: as a service when `service_mode` is asked for
// and the service is installed, else on the console. False when the run failed; `error_text`
// says why, and `error_logged` whether the log holds that text already.
class ServerLauncher {
public:
    virtual ~ServerLauncher() = default;

    virtual bool run(const ServerSettings& settings, bool service_mode) = 0;
    virtual std::string error_text() const = 0;
    virtual bool error_logged() const { return false; }
};

// Switches the process-wide log to the file at `path`, rotated at `max_size` bytes.
using FileLogOpener = std::function<void(const std::string& path, std::size_t max_size)>;

struct EntryServices {
    // Registers every filter type with the filter manager. The filter types live in a library
    // above the engine, so main() passes their registration in; empty, nothing is registered.
    std::function<void()> register_filter_classes;
    std::unique_ptr<ServiceControl> service_control;
    std::unique_ptr<ServerLauncher> server_launcher;
    FileLogOpener open_file_log;
};

// The services the program runs with today.
EntryServices standard_entry_services();

}  // namespace kelp
