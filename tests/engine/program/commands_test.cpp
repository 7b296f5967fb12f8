// The program's option table, the order of its commands, the service arguments and the server
// path, with the service manager and the server replaced by recorders.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/program/commands.h"
#include "engine/program/program_options.h"
#include "foundation/log/log.h"
#include "foundation/service/command_line.h"

namespace kelp {
namespace {

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

// Writes down every call; each operation answers what it was told to.
class RecordingServiceControl : public ServiceControl {
public:
    bool stop(const std::string& name) override { return record("stop " + name, stop_result); }
    bool uninstall(const std::string& name) override {
        return record("uninstall " + name, uninstall_result);
    }
    bool install(const std::string& name, const std::string& program_path,
                 const std::vector<std::string>& arguments, const std::string& display_name,
                 bool auto_start) override {
        return record("install " + name + " " + program_path + " [" + join(arguments) + "] " +
                          display_name + (auto_start ? " auto" : " manual"),
                      install_result);
    }
    bool start(const std::string& name, const std::vector<std::string>& arguments) override {
        return record("start " + name + " [" + join(arguments) + "]", start_result);
    }
    std::string error_text() const override { return "Access is denied."; }

    bool stop_result = true, uninstall_result = true, install_result = true, start_result = true;
    std::vector<std::string> calls;

private:
    bool record(std::string call, bool result) {
        calls.push_back(std::move(call));
        return result;
    }
};

class RecordingServerLauncher : public ServerLauncher {
public:
    bool run(const ServerSettings& settings, bool service_mode) override {
        runs.push_back(settings.configuration_path + (settings.verbose ? " verbose" : "") +
                       (settings.reset ? " reset" : "") + (service_mode ? " service" : " console"));
        return result;
    }
    std::string error_text() const override { return "Restarted in service mode"; }

    bool result = true;
    std::vector<std::string> runs;
};

CommandLineState parse(std::vector<std::string> args, const std::string& path = "/opt/kelp/kelp.cfg") {
    CommandLineState state;
    state.configuration_path = path;
    args.insert(args.begin(), "kelp");
    EXPECT_TRUE(parse_command_line(program_options(state, {}), args));
    return state;
}

// The state's choices as one text, in a fixed order.
std::string describe(const CommandLineState& s) {
    std::vector<std::string> parts;
    if (s.install) parts.push_back("install");
    if (s.uninstall) parts.push_back("uninstall");
    if (s.start) parts.push_back("start");
    if (s.stop) parts.push_back("stop");
    if (s.version) parts.push_back("version");
    if (s.debug) parts.push_back("debug");
    if (s.verbose) parts.push_back("verbose");
    if (s.reset) parts.push_back("reset");
    if (s.no_command) parts.push_back("server");
    parts.push_back(s.configuration_path);
    return join(parts);
}

struct OptionCase {
    std::vector<std::string> args;
    std::string expected;
};

TEST(ProgramOptions, SetTheChoicesOfTheCommandLine) {
    const OptionCase cases[] = {
        {{}, "server /opt/kelp/kelp.cfg"},
        {{"-i"}, "install /opt/kelp/kelp.cfg"},
        {{"--install"}, "install /opt/kelp/kelp.cfg"},
        {{"-u"}, "uninstall /opt/kelp/kelp.cfg"},
        {{"--u"}, "uninstall /opt/kelp/kelp.cfg"},
        {{"-s"}, "start /opt/kelp/kelp.cfg"},
        {{"--s"}, "start /opt/kelp/kelp.cfg"},
        {{"-t"}, "stop /opt/kelp/kelp.cfg"},
        {{"--sto"}, "stop /opt/kelp/kelp.cfg"},
        {{"--version"}, "version /opt/kelp/kelp.cfg"},
        {{"--vers"}, "version /opt/kelp/kelp.cfg"},
        // "verbose" stands before "version" in the table.
        {{"--ver"}, "verbose server /opt/kelp/kelp.cfg"},
        {{"-v"}, "verbose server /opt/kelp/kelp.cfg"},
        {{"-d"}, "debug verbose server /opt/kelp/kelp.cfg"},
        {{"--debug"}, "debug verbose server /opt/kelp/kelp.cfg"},
        {{"-r"}, "reset server /opt/kelp/kelp.cfg"},
        {{"--re"}, "reset server /opt/kelp/kelp.cfg"},
        {{"-c", "other.cfg"}, "server other.cfg"},
        {{"--conf=/etc/k.cfg", "-vr"}, "verbose reset server /etc/k.cfg"},
        {{"-vrc", "x.cfg", "-it"}, "install stop verbose reset x.cfg"},
        {{"-t", "-i", "-s", "-u", "--version"}, "install uninstall start stop version /opt/kelp/kelp.cfg"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(parse(c.args)), c.expected) << join(c.args);
}

TEST(ProgramOptionsDeathTest, AnOptionErrorEndsTheProgramWithTheParsersText) {
    EXPECT_EXIT(parse({"-x"}), ::testing::ExitedWithCode(1), "Unknown option 'x'");
    EXPECT_EXIT(parse({"-i", "kelp.cfg"}), ::testing::ExitedWithCode(1),
                "Unexpected argument \"kelp.cfg\"");
    EXPECT_EXIT(parse({"--config"}), ::testing::ExitedWithCode(1),
                "Option \"config\" must have a value");
}

TEST(Commands, RunInTheirFixedOrderWhateverTheCommandLineOrder) {
    RecordingServiceControl services;
    run_commands(parse({"-s", "-i", "-u", "-t", "-v"}), services, "/opt/kelp/kelp");
    const std::vector<std::string> expected = {
        "stop kelp",
        "stop kelp", "uninstall kelp",
        "stop kelp", "uninstall kelp",
        "install kelp /opt/kelp/kelp [--config=/opt/kelp/kelp.cfg --verbose] "
        "Kelp: Filtering HTTP Proxy auto",
        "start kelp [--config=/opt/kelp/kelp.cfg --verbose]",
    };
    EXPECT_EQ(services.calls, expected);
}

TEST(Commands, StopRunsBeforeInstall) {
    RecordingServiceControl services;
    services.uninstall_result = false;  // nothing installed yet: no error before installing
    run_commands(parse({"-i", "-t"}), services, "/srv/kelp.d/kelp.test");
    // The service is named after the program's file name up to its first '.'.
    const std::vector<std::string> expected = {
        "stop kelp", "stop kelp", "uninstall kelp",
        "install kelp /srv/kelp.d/kelp.test [--config=/opt/kelp/kelp.cfg] "
        "Kelp: Filtering HTTP Proxy auto"};
    EXPECT_EQ(services.calls, expected);
}

TEST(Commands, InstallReplacesAnyInstalledServiceEvenWhenNoneWasThere) {
    RecordingServiceControl services;
    services.stop_result = services.uninstall_result = false;
    run_commands(parse({"-i", "-r"}), services, "/opt/kelp/kelp");
    const std::vector<std::string> expected = {
        "stop kelp", "uninstall kelp",
        "install kelp /opt/kelp/kelp [--config=/opt/kelp/kelp.cfg --reset] "
        "Kelp: Filtering HTTP Proxy auto"};
    EXPECT_EQ(services.calls, expected);
}

TEST(CommandsDeathTest, AFailedServiceCallEndsWithTheServiceManagersText) {
    RecordingServiceControl services;
    services.start_result = false;
    EXPECT_EXIT(run_commands(parse({"-s"}), services, "/opt/kelp/kelp"),
                ::testing::ExitedWithCode(1), "^Access is denied.\r\n$");
    services.stop_result = false;
    EXPECT_EXIT(run_commands(parse({"-t", "-s"}), services, "/opt/kelp/kelp"),
                ::testing::ExitedWithCode(1), "Access is denied.");
}

TEST(Commands, VersionLineCapitalisesTheServiceName) {
    EXPECT_EQ(version_line("kelp"), "Kelp 1.7.3");
    EXPECT_EQ(version_line("proxy"), "Proxy 1.7.3");
    EXPECT_EQ(version_line(""), " 1.7.3");
}

TEST(ServiceArguments, HoldTheConfigurationAndTheLoggingChoices) {
    EXPECT_EQ(build_service_arguments(parse({})),
              (std::vector<std::string>{"--config=/opt/kelp/kelp.cfg"}));
    EXPECT_EQ(build_service_arguments(parse({"-d", "-r"}, "a b.cfg")),
              (std::vector<std::string>{"--config=a b.cfg", "--verbose", "--reset"}));
    std::string longest(kMaxConfigurationPath, 'p');
    EXPECT_EQ(build_service_arguments(parse({}, longest))[0], "--config=" + longest);
}

TEST(ServiceArgumentsDeathTest, ATooLongConfigurationPathIsAFatalError) {
    CommandLineState state = parse({}, std::string(kMaxConfigurationPath + 1, 'p'));
    EXPECT_EXIT(build_service_arguments(state), ::testing::ExitedWithCode(1),
                "Configuration path is longer than 1014 characters");
}

// A fresh temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-entry-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        config = folder.path() + "/kelp.cfg";
        std::ofstream(config) << "bind_to = 127.0.0.1:0\n";
    }
    TempFolder folder;
    std::string config;
    RecordingServerLauncher launcher;
};

TEST_F(ServerRun, RunsTheServerWithTheChoicesAndStoresTheServiceArguments) {
    run_server(parse({"-r"}, config), launcher);
    run_server(parse({"-d"}, config), launcher);
    EXPECT_EQ(launcher.runs, (std::vector<std::string>{config + " reset service",
                                                       config + " verbose console"}));
    EXPECT_EQ(stored_arguments(), (std::vector<std::string>{"--config=" + config, "--verbose"}));
}

TEST_F(ServerRun, DeathWhenTheConfigurationIsMissingOrTheRunFails) {
    EXPECT_EXIT(run_server(parse({}, folder.path() + "/none.cfg"), launcher),
                ::testing::ExitedWithCode(1),
                "^Configuration file " + folder.path() + "/none.cfg does not exist\r\n$");
    EXPECT_EXIT(run_server(parse({}, folder.path()), launcher), ::testing::ExitedWithCode(1),
                "Configuration file " + folder.path() + " does not exist");
    launcher.result = false;
    EXPECT_EXIT(run_server(parse({}, config), launcher), ::testing::ExitedWithCode(1),
                "Restarted in service mode");
}

// A log that writes every line to standard error.
class StandardErrorLog : public Log {
public:
    void write(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

TEST(DiagnosticRunDeathTest, LogsFromAThreadIntoTheTestLogAndExitsWithOne) {
    auto open_file_log = [](const std::string& path, std::size_t max_size) {
        auto* log = new StandardErrorLog;
        log->set_level(kLogDebug);
        log_proxy().set_target(log);
        std::fprintf(stderr, "opened %s %zu\n", path.c_str(), max_size);
    };
    EXPECT_EXIT(run_diagnostic(open_file_log), ::testing::ExitedWithCode(1),
                "opened test.log 1048576.*DEBUG: About to throw.*DEBUG: Done");
    CommandLineState state;
    EXPECT_EXIT(parse_command_line(program_options(state, open_file_log), {"kelp", "--simulate-crash"}),
                ::testing::ExitedWithCode(1), "About to throw");
}

}  // namespace
}  // namespace kelp
