/*
 * Runs a task either in the console or as the installed service of this program. In service mode,
 * a service that is not active is started through the registry and this process stops there; an
 * active one is run here, provided that the registry launched this very process. Signals become
 * stop requests to the task, and state changes are written into the service's record. state_lock_
 * guards the state, and a report is written while it is held, so that reports reach the record in
 * the order of the changes.
 */
#include "foundation/service/service_runner.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/platform/error_text.h"
#include "foundation/platform/module_path.h"
#include "foundation/service/command_line.h"
#include "foundation/service/control_signals.h"
#include "foundation/service/running_mutex.h"
#include "foundation/service/service_errors.h"

namespace kelp {

namespace {

std::atomic<ServiceRunner*> the_runner{nullptr};

bool is_pending(ServiceState state) {
    return state != ServiceState::stopped && state != ServiceState::running &&
           state != ServiceState::paused;
}

}  // namespace

ServiceRunner::ServiceRunner() : ServiceRunner(ServiceRegistry()) {}

ServiceRunner::ServiceRunner(ServiceRegistry registry) : registry_(std::move(registry)) {
    ServiceRunner* none = nullptr;
    // The first runner claims the empty slot, and its destructor frees it again. A second one
    // alive at the same time ends the program.
    if (!the_runner.compare_exchange_strong(none, this)) {
        std::fputs("A second service runner was made\n", stderr);
        std::abort();
    }
}

ServiceRunner::~ServiceRunner() {
    task_ = nullptr;
    the_runner.store(nullptr);
}

ServiceRunner* ServiceRunner::instance() { return the_runner.load(); }

std::string ServiceRunner::service_name() const { return service_name_of(module_path()); }

std::string ServiceRunner::error_text(int code) { return code == 0 ? "" : service_error_text(code); }

ServiceState ServiceRunner::service_state() const {
    std::lock_guard<std::mutex> hold(state_lock_);
    return state_;
}

bool ServiceRunner::run(Thread& task, bool service_mode) {
    last_error_ = 0;
    const std::string name = service_name();
    ServiceController controller(registry_);
    if (!service_mode || !controller.is_installed(name)) return run_console(task);

    if (!controller.is_active(name)) {
        // Stopped: the registry starts the service, and this process ends.
        last_error_ = kErrorRestartedInServiceMode;
        const std::vector<std::string> arguments = stored_arguments();
        if (!controller.start(name, &arguments)) last_error_ = controller.last_error();
        return false;
    }

    // The mutex object lives until run returns and so spans the whole dispatcher call.
    RunningMutex mutex(registry_.running_mutex_path(name));
    if (!mutex.is_created()) {
        last_error_ = kErrorStartingService;
        return false;
    }
    if (!mutex.acquire(kRunningMutexWaitMs)) {
        last_error_ = kErrorServiceAlreadyRunning;
        return false;
    }
    task_ = &task;
    last_error_ = run_service_dispatcher(name);
    task_ = nullptr;
    return last_error_ == 0;
}

bool ServiceRunner::run_console(Thread& task) {
    task_ = &task;
    last_error_ = 0;
    {
        // A console run has no record to report to, so a signal asks the task to stop directly,
        // without a state change.
        ControlSignals controls([&task](int) { task.request_stop(); });
        run_guarded(task);
    }
    task_ = nullptr;
    return true;
}

int ServiceRunner::run_service_dispatcher(const std::string& name) {
    // Only the process that the registry started for this service may run it.
    const char* launched_for = std::getenv(kServiceLaunchVariable);
    ServiceRecord record;
    // The variable alone is not proof, since child processes inherit it; the record must also name
    // this process id.
    if (!launched_for || name != launched_for || registry_.read(name, record) != 0 ||
        record.process_id != ::getpid())
        return kErrorNotLaunchedByRegistry;
    ::unsetenv(kServiceLaunchVariable);  // not for the programs the service starts

    // Reports are dropped while this name is empty, so it is set before service_main and cleared
    // after the last report.
    dispatched_name_ = name;
    {
        ControlSignals controls([this](int signal_number) {
            service_control_handler(signal_number == SIGTERM ? ServiceControlCode::stop
                                                             : ServiceControlCode::shutdown);
        });
        service_main();
    }
    dispatched_name_.clear();
    return 0;
}

void ServiceRunner::service_main() {
    set_service_state(ServiceState::start_pending);
    set_service_state(ServiceState::running);
    run_guarded(*task_);
    // STOPPED is reported once the task has returned; until then a stopping service shows
    // STOP_PENDING.
    set_service_state(ServiceState::stopped);
}

void ServiceRunner::service_control_handler(ServiceControlCode control) {
    Thread* task = nullptr;
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        if (control == ServiceControlCode::interrogate) {
            report_service_status();
            return;
        }
        // A second signal during a stop ends here, so the task gets one request.
        if (state_ == ServiceState::stopped || state_ == ServiceState::stop_pending) return;
        state_ = ServiceState::stop_pending;
        report_service_status();
        task = task_;
    }
    // The request is made after the lock is released, so a task that asks for service_state
    // meanwhile does not block on it.
    if (task) task->request_stop();
}

void ServiceRunner::set_service_state(ServiceState state) {
    std::lock_guard<std::mutex> hold(state_lock_);
    state_ = state;
    report_service_status();
}

// The caller must hold state_lock_. Calling service_state in here would lock the same mutex twice.
void ServiceRunner::report_service_status() {
    if (dispatched_name_.empty()) return;
    ServiceStatus status;
    status.state = state_;
    status.service_type = kServiceTypeShareProcess;
    status.controls_accepted = kServiceAcceptStop | kServiceAcceptShutdown;
    status.exit_code = 0;
    status.check_point = is_pending(state_) ? 1 : 0;
    status.wait_hint = is_pending(state_) ? kPendingWaitHintMs : 0;
    const pid_t self = ::getpid();
    // The process id and start time go in with the status, since current_state would otherwise
    // take the service for STOPPED. What was set at installation stays as it is.
    registry_.update(dispatched_name_, [&](ServiceRecord& record) {
        record.status = status;
        record.process_id = self;
        record.process_start = process_start_time(self);
        return 0;
    });
}

}  // namespace kelp
