// The program's command line: the choices it sets, the option table, the help screen, the
// diagnostic run and the arguments a service is started with.
#pragma once

#include <string>
#include <vector>

#include "engine/program/entry_services.h"
#include "foundation/service/command_line.h"

namespace kelp {

// What the command line asked for, set by the option handlers.
struct CommandLineState {
    std::string configuration_path;
    bool install = false;
    bool uninstall = false;
    bool start = false;
    bool stop = false;
    bool version = false;
    bool debug = false;
    bool verbose = false;
    bool reset = false;
    bool no_command = true;  // cleared by every command option
};

// The service's argument text "--config=" + path is limited to this many characters of path.
inline constexpr std::size_t kMaxConfigurationPath = 1014;

// The option table, in its order, with handlers writing to `state`. An option error ends the
// process through fatal_error; help and the diagnostic run end it as soon as they are parsed.
std::vector<OptionEntry> program_options(CommandLineState& state, FileLogOpener open_file_log);

// The help screen, every line ended by CR LF.
std::string help_screen();

// Writes the help screen to standard output and ends the process with exit code 1.
[[noreturn]] void show_help();

// Switches the log to "test.log" (1 MiB), runs one thread that logs two DEBUG lines, waits
// for it and ends the process with exit code 1.
[[noreturn]] void run_diagnostic(const FileLogOpener& open_file_log);

// "--config=" + configuration path, then "--verbose" and "--reset" when they are set. A path
// longer than kMaxConfigurationPath is a fatal error.
std::vector<std::string> build_service_arguments(const CommandLineState& state);

}  // namespace kelp
