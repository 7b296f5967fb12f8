// The built program as a service of a registry in a temporary folder: install, start, the
// second instance refused, stop, the restart in service mode, uninstall; and the console
// run ended by the stop signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/service/service_registry.h"
#include "support/free_port.h"
#include "support/private_service_registry.h"
#include "support/run_program.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

using Clock = std::chrono::steady_clock;
using test::ProgramResult;
using test::run_program;
using test::SpawnedProgram;

class ServiceRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The services that the program starts leave their starter at once; they become
        // this process's children, so that the test collects them when they end.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        config = registry.file("kelp.cfg");
        // The server listens on a free port and keeps its logs and data beside the registry.
        test::write_file(config, "bind_to = 127.0.0.1:" + std::to_string(test::free_loopback_port()) +
                                     "\nlog_dir = " + registry.file("logs") +
                                     "\ndata_dir = " + registry.file("data") + "\n");
    }
    void TearDown() override {
        // Whatever the test left running goes.
        ServiceRecord record;
        if (services.read(name, record) == 0 && ServiceRegistry::process_is_alive(record))
            kill(record.process_id, SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    ProgramResult run(const std::vector<std::string>& args) { return run_program(program, args); }

    ServiceRecord record() {
        ServiceRecord read;
        EXPECT_EQ(services.read(name, read), 0);
        return read;
    }

    // Waits until the process has ended (its parent need not have collected it).
    static bool ended_soon(const ServiceRecord& service) {
        for (int i = 0; i < 300; ++i) {
            if (!ServiceRegistry::process_is_alive(service)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::PrivateServiceRegistry registry;
    ServiceRegistry services{registry.directory()};
    std::string program = KELP_BINARY;
    std::string name = "kelp";
    std::string config;
};

TEST_F(ServiceRun, FromInstallToUninstall) {
    ProgramResult installed = run({"-i", "-c", config});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    ServiceRecord service = record();
    EXPECT_EQ(service.display_name, "Kelp: Filtering HTTP Proxy");
    EXPECT_TRUE(service.auto_start);
    EXPECT_EQ(service.command, (std::vector<std::string>{program, "--config=" + config}));
    EXPECT_EQ(ServiceRegistry::current_state(service), ServiceState::stopped);

    ProgramResult started = run({"-s"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    service = record();
    EXPECT_EQ(service.status.state, ServiceState::running);
    EXPECT_TRUE(ServiceRegistry::process_is_alive(service));
    EXPECT_EQ(service.status.service_type, kServiceTypeShareProcess);

    // A second instance in service mode waits for the running mutex and gives up.
    auto before = Clock::now();
    ProgramResult second = run({"-c", config});
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, "The service is already running\r\n");
    EXPECT_GE(waited.count(), 450);
    EXPECT_TRUE(ServiceRegistry::process_is_alive(service));

    ProgramResult stopped = run({"-t"});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_TRUE(ended_soon(service));
    EXPECT_EQ(record().status.state, ServiceState::stopped);

    // With the service stopped, a plain run starts it through the registry instead.
    ProgramResult restarted = run({"-c", config});
    EXPECT_EQ(restarted.exit_code, 1);
    EXPECT_EQ(restarted.err, "Restarted in service mode\r\n");
    ServiceRecord again = record();
    EXPECT_EQ(again.status.state, ServiceState::running);
    EXPECT_NE(again.process_id, service.process_id);

    // Uninstalling stops it first.
    ProgramResult removed = run({"-u"});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_TRUE(ended_soon(again));
    ServiceRecord none;
    EXPECT_EQ(services.read(name, none), 1060);

    ProgramResult twice = run({"-u"});
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.err, "The service is not installed\r\n");
}

TEST_F(ServiceRun, CommandsOnAServiceInTheWrongStateFailWithTheRegistrysText) {
    EXPECT_EQ(run({"-t"}).err, "The service is not installed\r\n");
    EXPECT_EQ(run({"-s"}).err, "The service is not installed\r\n");
    ASSERT_EQ(run({"-i", "-c", config}).exit_code, 0);
    ProgramResult stop = run({"-t"});
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_EQ(stop.err, "The service is not running\r\n");

    // Installing again replaces the service and its arguments.
    ASSERT_EQ(run({"-i", "-v", "-c", config}).exit_code, 0);
    EXPECT_EQ(record().command,
              (std::vector<std::string>{program, "--config=" + config, "--verbose"}));

    // Starting a running service, and installing over it, which stops it first.
    ASSERT_EQ(run({"-s"}).exit_code, 0);
    ServiceRecord running = record();
    ProgramResult start = run({"-s"});
    EXPECT_EQ(start.exit_code, 1);
    EXPECT_EQ(start.err, "The service is already running\r\n");
    ASSERT_EQ(run({"-i", "-c", config}).exit_code, 0);
    EXPECT_TRUE(ended_soon(running));
    EXPECT_EQ(ServiceRegistry::current_state(record()), ServiceState::stopped);
}

TEST_F(ServiceRun, AProgramPathWithABlankIsQuotedAndStillRuns) {
    std::filesystem::create_directory(registry.file("my proxy"));
    program = registry.file("my proxy") + "/kelp";
    std::filesystem::copy_file(KELP_BINARY, program);
    ASSERT_EQ(run({"-i", "-c", config}).exit_code, 0);
    EXPECT_EQ(record().command_line, "\"" + program + "\" --config=" + config);
    ASSERT_EQ(run({"-s"}).exit_code, 0);
    ServiceRecord service = record();
    EXPECT_EQ(service.status.state, ServiceState::running);
    EXPECT_EQ(run({"-t"}).exit_code, 0);
    EXPECT_TRUE(ended_soon(service));
}

TEST_F(ServiceRun, TheConsoleRunEndsWithExitCodeZeroOnEachStopSignal) {
    // Not installed: a plain run goes to the console as well as -d does.
    const std::vector<std::vector<std::string>> calls = {{"-c", config}, {"-d", "-c", config}};
    for (const auto& args : calls) {
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            SpawnedProgram console(program, args);
            ASSERT_TRUE(console.wait_until_blocked(signal_number));
            console.send(signal_number);
            EXPECT_EQ(console.wait(), 0) << args[0] << " " << signal_number << console.err();
        }
    }
}

TEST_F(ServiceRun, DebugModeRunsOnTheConsoleEvenWhenTheServiceIsInstalled) {
    ASSERT_EQ(run({"-i", "-c", config}).exit_code, 0);
    SpawnedProgram console(program, {"-d", "-c", config});
    ASSERT_TRUE(console.wait_until_blocked(SIGTERM));
    EXPECT_EQ(ServiceRegistry::current_state(record()), ServiceState::stopped);
    console.send(SIGTERM);
    EXPECT_EQ(console.wait(), 0) << console.err();
}

}  // namespace
}  // namespace kelp
