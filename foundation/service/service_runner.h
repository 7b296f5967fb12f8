// Runs the server task either as the installed service, started by the service registry, or
// on the console; and restarts a stopped service through the registry.
#pragma once

#include <mutex>
#include <string>

#include "foundation/platform/thread.h"
#include "foundation/service/service_controller.h"
#include "foundation/service/service_registry.h"

namespace kelp {

// How long a service run waits to own the running mutex.
inline constexpr unsigned long kRunningMutexWaitMs = 500;
// The wait hint of the pending states.
inline constexpr int kPendingWaitHintMs = 15000;

// The controls a service gets: STOP from the registry's stop (SIGTERM), SHUTDOWN from the
// other stop signals.
enum class ServiceControlCode { stop, shutdown, interrogate };

class ServiceRunner {
public:
    // There is one runner per process: making a second one while one exists aborts.
    ServiceRunner();
    explicit ServiceRunner(ServiceRegistry registry);
    virtual ~ServiceRunner();
    ServiceRunner(const ServiceRunner&) = delete;
    ServiceRunner& operator=(const ServiceRunner&) = delete;

    // The program's file name up to its first '.' (the whole name when it has none).
    virtual std::string service_name() const;
    // In service mode with the service installed: when the registry runs the service (it
    // started this process), owns the running mutex "x-<name>-running" and runs the task as
    // the service, reporting its states; a mutex held elsewhere for 500 ms gives 1056, one
    // that cannot be created 65522. When the service is stopped, starts it through the
    // registry with the stored arguments instead and answers false with 65521 (or the
    // start's error). Otherwise runs the task on the console until it returns, the stop
    // signals asking it to stop, and answers true.
    virtual bool run(Thread& task, bool service_mode);

    int last_error() const { return last_error_; }
    // "" for 0, "Restarted in service mode" for 65521, "Error starting service" for 65522,
    // else the text of the code.
    static std::string error_text(int code);

    // The runner of this process; null when there is none.
    static ServiceRunner* instance();

    // The state last reported while running as a service.
    ServiceState service_state() const;
    // What the service does on a control (from the control thread).
    void service_control_handler(ServiceControlCode control);

private:
    bool run_console(Thread& task);
    // Runs the service on this thread with the control thread beside it; the code of the run.
    int run_service_dispatcher(const std::string& name);
    void service_main();
    void set_service_state(ServiceState state);
    // Writes the current status into the service's record; the state lock is held.
    void report_service_status();

    ServiceRegistry registry_;
    Thread* task_ = nullptr;
    std::string dispatched_name_;
    mutable std::mutex state_lock_;
    ServiceState state_ = ServiceState::stopped;
    int last_error_ = 0;
};

}  // namespace kelp
