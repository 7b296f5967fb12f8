#include "foundation/service/service_controller.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/platform/child_process.h"
#include "foundation/platform/module_path.h"
#include "foundation/platform/thread.h"
#include "foundation/service/detached_process.h"
#include "foundation/service/service_errors.h"
#include "foundation/time/clock.h"

namespace kelp {

namespace {

constexpr unsigned long kStartPollMs = 10;
// Answered by a record change that has nothing to write back.
constexpr int kKeepRecord = -1;

}  // namespace

bool ServiceController::answer(int code) {
    error_ = code;
    return code == 0;
}

std::string ServiceController::error_text() const { return service_error_text(error_); }

bool ServiceController::is_installed(const std::string& name) {
    ServiceRecord record;
    const int error = registry_.read(name, record);
    // A damaged record still names an installed service.
    return answer(error == kErrorServiceRecordDamaged ? 0 : error);
}

bool ServiceController::is_active(const std::string& name) {
    ServiceRecord record;
    if (!answer(registry_.read(name, record))) return false;
    return ServiceRegistry::current_state(record) != ServiceState::stopped;
}

bool ServiceController::install(const std::string& name, const std::string& program_path,
                                const std::vector<std::string>& arguments,
                                const std::string& display_name, bool auto_start) {
    ServiceRecord record;
    record.name = name;
    record.display_name = display_name.empty() ? name : display_name;
    record.auto_start = auto_start;
    const std::string program = program_path.empty() ? module_path() : program_path;
    record.command_line = build_command_line(program, 0, arguments);
    record.command = build_argument_vector(program, 0, arguments);
    return answer(registry_.create(record));
}

bool ServiceController::uninstall(const std::string& name) { return answer(registry_.remove(name)); }

bool ServiceController::start(const std::string& name, const std::vector<std::string>*) {
    ServiceRecord started;
    const int error = registry_.update(name, [&](ServiceRecord& record) {
        if (int denied = registry_.check_private(name)) return denied;
        if (ServiceRegistry::current_state(record) != ServiceState::stopped)
            return kErrorServiceAlreadyRunning;
        const std::vector<std::string> environment = {
            std::string(kServiceLaunchVariable) + "=" + name,
            std::string(kServiceDirectoryVariable) + "=" + registry_.directory()};
        const pid_t process = launch_detached_process(record.command, environment);
        if (process < 0) return errno;
        record.status = ServiceStatus{};
        record.status.state = ServiceState::start_pending;
        record.process_id = process;
        record.process_start = process_start_time(process);
        started = record;
        return 0;
    });
    if (!answer(error)) return false;

    // The record is written before the process can report, so it holds either the start
    // above or what the process reported since.
    Stopwatch waited;
    for (;;) {
        ServiceRecord record;
        if (!answer(registry_.read(name, record))) return false;
        if (record.process_id != started.process_id || record.process_start != started.process_start)
            return answer(0);  // started and already replaced by another run
        // Any state that the process reported beyond the start counts as started, even a
        // stop right after it; a process that ended while still starting did not start.
        if (record.status.state != ServiceState::start_pending) return answer(0);
        if (!ServiceRegistry::process_is_alive(record)) return answer(kErrorServiceProcessEnded);
        if (waited.elapsed_ms() >= kServiceStartWaitMs) return answer(kErrorServiceRequestTimeout);
        sleep_ms(kStartPollMs);
    }
}

bool ServiceController::stop(const std::string& name) {
    ServiceRecord target;
    const int error = registry_.update(name, [&](ServiceRecord& record) {
        if (ServiceRegistry::current_state(record) == ServiceState::stopped)
            return kErrorServiceNotActive;
        if (int denied = registry_.check_private(name)) return denied;
        if (::kill(record.process_id, SIGTERM) != 0)
            return errno == ESRCH ? kErrorServiceNotActive : errno;
        target = record;
        // The service reports its own states.
        return kKeepRecord;
    });
    if (error != kKeepRecord) return answer(error);
    for (int poll = 0; poll < kServiceStopPolls; ++poll) {
        ServiceRecord record;
        if (registry_.read(name, record) != 0 || record.process_id != target.process_id ||
            ServiceRegistry::current_state(record) == ServiceState::stopped)
            break;
        sleep_ms(kServiceStopPollMs);
    }
    sleep_ms(kServiceStopSettleMs);
    return answer(0);
}

}  // namespace kelp
