// The built program on its command line: version, help, option errors, the missing
// configuration, failing service commands and the console run of a copy under another name.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>

#include <memory>

#include "support/private_service_registry.h"
#include "support/free_port.h"
#include "support/run_program.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

using test::ProgramResult;
using test::run_program;
using test::SpawnedProgram;

// Every run of this program uses a service registry of its own.
class RegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { registry_ = std::make_unique<test::PrivateServiceRegistry>(); }
    void TearDown() override { registry_.reset(); }

private:
    std::unique_ptr<test::PrivateServiceRegistry> registry_;
};

[[maybe_unused]] const auto* const registry_environment =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

ProgramResult run(const std::vector<std::string>& args) { return run_program(KELP_BINARY, args); }

const std::string help_text =
    "Kelp: Filtering HTTP Proxy\r\n"
    "\r\n"
    "Running:       kelp [-c file] [-v] [-d | -i | -u | -s | -t]\r\n"
    "\r\n"
    "Command line options:\r\n"
    "\r\n"
    "-i, --install  Install service. \r\n"
    "-u, --uinstall Uninstall service.\r\n"
    "-s, --start    Start service. Assumed by default if service is installed.\r\n"
    "-t, --stop     Stop service.\r\n"
    "               Note: -i, -u, -s, and -t options are mutually exclusive.\r\n"
    "-c <file>, --config=<file>\r\n"
    "               Configuration file name.\r\n"
    "-d, --debug    Run in non-service mode. Assumed if not installed.\r\n"
    "-v, --verbose  More detailed logging. Useful for debugging only.\r\n"
    "               Assumed by default if -d is specified.\r\n"
    "--version      Show version. If specified, other options will be ignored.\r\n"
    "-h, --help     This help screen.\r\n"
    "\r\n";

TEST(ProgramVersion, PrintsProductVersionAndExitsZero) {
    for (const char* option : {"--version", "--vers"}) {
        auto result = run({option});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, "Kelp 1.7.3\r\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(ProgramHelp, PrintsTheHelpScreenAndExitsOne) {
    // Options after the help option are not parsed any more.
    const std::vector<std::vector<std::string>> calls = {
        {"-h"}, {"--help"}, {"--he", "-x"}, {"-vh", "--nothing"}};
    for (const auto& args : calls) {
        auto result = run(args);
        EXPECT_EQ(result.exit_code, 1) << args[0];
        EXPECT_EQ(result.out, help_text) << args[0];
        EXPECT_EQ(result.err, "") << args[0];
    }
}

TEST(ProgramOptions, AnErrorEndsTheProgramBeforeAnyCommand) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-x"}, "Unknown option 'x'\r\n"},
        {{"--version", "-ix"}, "Unknown option 'x'\r\n"},
        {{"--nothing"}, "Unknown option \"nothing\"\r\n"},
        {{"--=x"}, "Unknown option \"\"\r\n"},
        {{"--config"}, "Option \"config\" must have a value\r\n"},
        {{"-cv", "a.cfg"}, "Option 'c' must have a value\r\n"},
        {{"kelp.cfg"}, "Unexpected argument \"kelp.cfg\"\r\n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << "no command ran";
    }
}

TEST(ProgramServer, NeedsAnExistingConfigurationFile) {
    auto result = run({"-c", "/nonexistent"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Configuration file /nonexistent does not exist\r\n");
    EXPECT_EQ(result.out, "");
}

TEST(ProgramCommands, VersionRunsFirstAndNoConfigurationIsNeeded) {
    auto result = run({"--stop", "-c", "/nonexistent", "--version"});
    EXPECT_EQ(result.out, "Kelp 1.7.3\r\n");
    EXPECT_EQ(result.err, "The service is not installed\r\n");
    EXPECT_EQ(result.exit_code, 1);
}

TEST(ProgramCommands, CommandsOnAServiceThatIsNotInstalledFail) {
    for (const char* option : {"-u", "-s", "-t"}) {
        auto result = run({option});
        EXPECT_EQ(result.exit_code, 1) << option;
        EXPECT_EQ(result.err, "The service is not installed\r\n") << option;
        EXPECT_EQ(result.out, "") << option;
    }
}

// A copy of the program under another name in a fresh folder, removed afterwards.
class ProgramCopy : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelp-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    std::string copy_as(const std::string& name) {
        std::string path = folder + "/" + name;
        std::filesystem::copy_file(KELP_BINARY, path);
        return path;
    }
    std::string folder;
};

TEST_F(ProgramCopy, NamesItsVersionAndItsDefaultConfigurationAfterItself) {
    std::string program = copy_as("proxy.bin");
    auto version = run_program(program, {"--version"});
    EXPECT_EQ(version.out, "Proxy 1.7.3\r\n");

    // The default configuration is "kelp.cfg" in the program's folder, whatever the current one.
    auto missing = run_program(program, {"-d"}, "/");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Configuration file " + folder + "/kelp.cfg does not exist\r\n");

    // Runs the server with that configuration file until it is asked to stop. The
    // port was free when picked; another test may take it before the server binds
    // it, and then the run is tried again on another one.
    const auto runs_until_stopped = [&](const std::string& config, const std::vector<std::string>& args) {
        for (int attempt = 0;; ++attempt) {
            std::ofstream(folder + "/" + config) << "bind_to = 127.0.0.1:" << test::free_loopback_port() << "\n";
            SpawnedProgram server(program, args, "/");
            const bool ready = server.wait_until_blocked(SIGTERM);
            if (ready) server.send(SIGTERM);
            const int status = server.wait();
            if (attempt < 2 && server.err().find("Failed to bind to") != std::string::npos) continue;
            EXPECT_TRUE(ready) << server.err();
            EXPECT_EQ(status, 0) << server.err();
            return;
        }
    };
    // With it the server runs on the console until it is asked to stop.
    runs_until_stopped("kelp.cfg", {"-d"});
    // A relative configuration path is read from the program's folder too.
    runs_until_stopped("other.cfg", {"--config=other.cfg", "-v"});
}

TEST_F(ProgramCopy, DiagnosticRunEndsWithExitCodeOne) {
    std::string program = copy_as("kelp");
    auto result = run_program(program, {"--simulate-crash"}, "/");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace kelp
