/*
 * Maps the parsed command line to service calls or to a server run. The service commands share one
 * name derived from the program path, and a required call that fails ends the process, so the
 * commands after it do not run. A server run returns only on success; otherwise it exits with the
 * launcher's text.
 */
#include "engine/program/commands.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "engine/program/fatal_error.h"
#include "engine/program/product.h"
#include "foundation/log/log.h"
#include "foundation/platform/module_path.h"
#include "foundation/platform/thread.h"
#include "foundation/service/command_line.h"

namespace kelp {

namespace {

// The pause after a service was stopped or removed, before it is installed again.
constexpr unsigned long kServicePauseMs = 300;

// stat follows symbolic links, so a link to a file counts; a directory or a path that cannot be
// examined does not.
bool is_existing_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// fatal_error does not return, so the success text is logged only after a call that worked.
void check(ServiceControl& services, bool succeeded, const char* done) {
    if (!succeeded) fatal_error(services.error_text());
    log_proxy().log(kLogInfo, done);
}

}  // namespace

std::string version_line(const std::string& service_name) {
    std::string line = service_name;
    if (!line.empty())
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    return line + " " + kProductVersion;
}

void run_commands(const CommandLineState& state, ServiceControl& services,
                  const std::string& program_path) {
    const std::string name = service_name_of(program_path);
    if (state.version) {
        std::string line = version_line(name) + "\r\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (state.stop) check(services, services.stop(name), "Stopped");
    // The result of stop is ignored here, so a service that cannot be stopped is still
    // uninstalled.
    if (state.uninstall) {
        services.stop(name);
        check(services, services.uninstall(name), "Uninstalled");
    }
    if (state.install) {
        // Neither result is checked, since a first install has nothing to stop or remove. Each
        // pause follows only a call that succeeded, so a reinstall waits up to 600 ms.
        if (services.stop(name)) sleep_ms(kServicePauseMs);
        if (services.uninstall(name)) sleep_ms(kServicePauseMs);
        check(services,
              services.install(name, program_path, build_service_arguments(state), kProductName,
                               true),
              "Installed");
    }
    if (state.start) check(services, services.start(name, build_service_arguments(state)), "Started");
}

void run_server(const CommandLineState& state, ServerLauncher& launcher) {
    if (!is_existing_file(state.configuration_path))
        fatal_error("Configuration file " + state.configuration_path + " does not exist");
    set_arguments(build_service_arguments(state));
    ServerSettings settings{state.configuration_path, state.verbose, state.reset};
    if (launcher.run(settings, !state.debug)) return;
    if (launcher.error_logged()) exit_with_error(launcher.error_text());
    fatal_error(launcher.error_text());
}

}  // namespace kelp
