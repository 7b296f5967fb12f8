// The commands of the command line and the server run.
#pragma once

#include <string>

#include "engine/program/entry_services.h"
#include "engine/program/program_options.h"

namespace kelp {

// The version line: the service name with its first letter upper-cased, a blank and the
// version ("Kelp 1.7.3").
std::string version_line(const std::string& service_name);

// Runs the commands that `state` asks for in their fixed order, whatever their order on the
// command line: version, stop, uninstall, install, start. `program_path` is the program that an
// installed service runs; the service is named after it. A failed service call ends the process
// through fatal_error with the service manager's text.
void run_commands(const CommandLineState& state, ServiceControl& services,
                  const std::string& program_path);

// The path without a command: checks that the configuration file exists, makes the service
// arguments the stored argument vector and runs the server until it stops. A failed run ends
// the process through fatal_error with the launcher's text (without logging it again when
// the launcher says the log holds it).
void run_server(const CommandLineState& state, ServerLauncher& launcher);

}  // namespace kelp
