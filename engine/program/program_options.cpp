/*
 * Turns the command line into choices and acts at once on the options that end the process.
 * program_options builds a table of names and handlers; during parsing the handlers either write
 * to one shared CommandLineState or print the help screen, run the diagnostic or report an error,
 * and those do not come back. build_service_arguments goes the other way and turns the finished
 * state into the argument list of a service.
 */
#include "engine/program/program_options.h"

#include <cstdio>
#include <cstdlib>

#include "engine/program/fatal_error.h"
#include "engine/program/product.h"
#include "foundation/log/log.h"
#include "foundation/platform/thread.h"

namespace kelp {

namespace {

// The entries carry no line ending of their own, because help_screen adds one to each.
constexpr const char* kHelpLines[] = {
    kProductName,
    "",
    "Running:       kelp [-c file] [-v] [-d | -i | -u | -s | -t]",
    "",
    "Command line options:",
    "",
    "-i, --install  Install service. ",
    "-u, --uinstall Uninstall service.",
    "-s, --start    Start service. Assumed by default if service is installed.",
    "-t, --stop     Stop service.",
    "               Note: -i, -u, -s, and -t options are mutually exclusive.",
    "-c <file>, --config=<file>",
    "               Configuration file name.",
    "-d, --debug    Run in non-service mode. Assumed if not installed.",
    "-v, --verbose  More detailed logging. Useful for debugging only.",
    "               Assumed by default if -d is specified.",
    "--version      Show version. If specified, other options will be ignored.",
    "-h, --help     This help screen.",
    "",
};

constexpr char kDiagnosticLog[] = "test.log";
constexpr std::size_t kDiagnosticLogSize = 1048576;

// The thread of the diagnostic run.
class DiagnosticThread : public Thread {
public:
    void run() override {
        log_debug("About to throw");
        log_debug("Done");
    }
};

}  // namespace

// The handlers keep a pointer to `state`, so it must outlive the returned table. The pointer, the
// flag and open_file_log are captured by value, so no handler refers to a local of this function
// after it returns.
std::vector<OptionEntry> program_options(CommandLineState& state, FileLogOpener open_file_log) {
    CommandLineState* s = &state;
    // For options that name a command: "-i" sets install and clears no_command, while "-v" goes
    // through `setting` and leaves no_command as it was.
    auto command = [s](bool CommandLineState::*flag) {
        return [s, flag](const std::string&) {
            s->*flag = true;
            s->no_command = false;
        };
    };
    auto setting = [s](bool CommandLineState::*flag) {
        return [s, flag](const std::string&) { s->*flag = true; };
    };
    // Debug implies verbose but is no command, so "-d" alone leaves no_command true.
    auto debug = [s](const std::string&) { s->debug = s->verbose = true; };
    auto config = [s](const std::string& path) { s->configuration_path = path; };
    auto help = [](const std::string&) { show_help(); };
    auto diagnostic = [open_file_log](const std::string&) { run_diagnostic(open_file_log); };

    return {
        {"install", command(&CommandLineState::install)},
        {"i", command(&CommandLineState::install)},
        {"uninstall", command(&CommandLineState::uninstall)},
        {"u", command(&CommandLineState::uninstall)},
        {"debug", debug},
        {"d", debug},
        {"verbose", setting(&CommandLineState::verbose)},
        {"v", setting(&CommandLineState::verbose)},
        {"config=", config},
        {"c=", config},
        {"start", command(&CommandLineState::start)},
        {"s", command(&CommandLineState::start)},
        {"stop", command(&CommandLineState::stop)},
        {"t", command(&CommandLineState::stop)},
        {"reset", setting(&CommandLineState::reset)},
        {"r", setting(&CommandLineState::reset)},
        {"help", help},
        {"h", help},
        {"version", command(&CommandLineState::version)},
        {"simulate-crash", diagnostic},
        {std::string(OptionEntry::kErrorHandler), [](const std::string& text) { fatal_error(text); }},
    };
}

std::string help_screen() {
    std::string text;
    for (const char* line : kHelpLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void show_help() {
    std::string text = help_screen();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::exit(1);
}

void run_diagnostic(const FileLogOpener& open_file_log) {
    open_file_log(kDiagnosticLog, kDiagnosticLogSize);
    {
        // The block ends the handle's life before std::exit, which does not run the destructors of
        // local objects.
        ThreadHandle thread(new DiagnosticThread);
        thread.join();
    }
    std::exit(1);
}

std::vector<std::string> build_service_arguments(const CommandLineState& state) {
    // A path of 1014 characters passes and one of 1015 is fatal. With the 9 characters of
    // "--config=" the longest argument has 1023.
    if (state.configuration_path.size() > kMaxConfigurationPath)
        fatal_error("Configuration path is longer than " +
                    std::to_string(kMaxConfigurationPath) + " characters");
    std::vector<std::string> arguments{"--config=" + state.configuration_path};
    // Only these two choices follow the path; debug and the command flags are not handed to the
    // service.
    if (state.verbose) arguments.push_back("--verbose");
    if (state.reset) arguments.push_back("--reset");
    return arguments;
}

}  // namespace kelp
