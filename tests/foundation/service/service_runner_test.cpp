// The service runner: the console run ended by the stop signals, the service run with its
// reported states and controls, and the refusals (mutex held, not started by the registry).
// Every run happens in a child process of its own, where no other thread can catch a
// signal meant for the runner's control thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/platform/module_path.h"
#include "foundation/service/control_signals.h"
#include "foundation/service/running_mutex.h"
#include "foundation/service/service_errors.h"
#include "foundation/service/service_runner.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using Clock = std::chrono::steady_clock;

// Ends the child process with a message when a condition fails.
#define REQUIRE(condition)                                              \
    do {                                                                \
        if (!(condition)) {                                             \
            std::fprintf(stderr, "failed: %s\n", #condition);           \
            std::_Exit(3);                                              \
        }                                                               \
    } while (0)

// Fixes the service name to the one that the records below use. Without the override the name
// would come from the test executable and the runner would find no record.
class NamedRunner : public ServiceRunner {
public:
    using ServiceRunner::ServiceRunner;
    std::string service_name() const override { return "kelp"; }
};

// Waits until it is asked to stop; counts the requests.
class WaitingTask : public Thread {
public:
    // The hook runs first, so it can raise a signal or look at the record while the run is in
    // progress. After that the task checks every 5 ms whether it should stop.
    void run() override {
        if (on_run) on_run();
        while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void request_stop() override {
        // Counts before passing the request on, so a count above one shows that a single stop was
        // delivered twice.
        ++stop_requests;
        Thread::request_stop();
    }
    std::function<void()> on_run;
    // Atomic because the request may come from another thread than the one that reads the count.
    std::atomic<int> stop_requests{0};
};

class Runner : public ::testing::Test {
protected:
    // Writes the record as the registry leaves it once it has started the given process: the
    // state, the id and the start time that proves the id is still the same process.
    void install(ServiceState state, pid_t process) {
        ServiceRecord record;
        record.name = "kelp";
        record.command = {"/bin/kelp"};
        record.status.state = state;
        record.process_id = process;
        record.process_start = process_start_time(process);
        ASSERT_EQ(registry.create(record), 0);
    }
    ServiceRecord record() {
        ServiceRecord read;
        // The result is not checked. If the read fails, the caller gets a record with default
        // values, and the state it compares shows the failure.
        registry.read("kelp", read);
        return read;
    }

    test::ScratchDirectory folder;
    ServiceRegistry registry{folder.file("services")};
};

TEST(ServiceRunnerNames, TheServiceIsNamedAfterTheProgram) {
    // The registry directory need not exist, because building a runner and asking for its name do
    // not require a record.
    ServiceRunner runner(ServiceRegistry("/nonexistent"));
    EXPECT_EQ(runner.service_name(), service_name_of(module_path()));
    EXPECT_EQ(ServiceRunner::instance(), &runner);
    EXPECT_EQ(ServiceRunner::error_text(0), "");
    // The codes are written as numbers and not by their constants, so the test notices when a
    // constant or its text changes.
    EXPECT_EQ(ServiceRunner::error_text(1056), "The service is already running");
    EXPECT_EQ(ServiceRunner::error_text(65521), "Restarted in service mode");
    EXPECT_EQ(ServiceRunner::error_text(65522), "Error starting service");
}

// The constructor registers the runner as the process's single instance, so a second one alive at
// the same time ends the process with a message instead of taking the first one's place.
TEST(ServiceRunnerDeathTest, ASecondRunnerAbortsTheProcess) {
    EXPECT_DEATH(
        {
            ServiceRunner first(ServiceRegistry("/nonexistent"));
            ServiceRunner second(ServiceRegistry("/nonexistent"));
        },
        "A second service runner");
}

TEST_F(Runner, TheConsoleRunEndsOnEachStopSignal) {
    // Each signal gets a child process of its own. The hook sends it from inside the run, when the
    // runner is already taking stop signals. The child leaves with 0 only if every REQUIRE held,
    // otherwise with 3, and _Exit skips the destructors of the fixture copied into the child.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EXIT(
            {
                NamedRunner runner(registry);
                WaitingTask task;
                task.on_run = [signal_number] { ::kill(::getpid(), signal_number); };
                // Not installed: service mode runs on the console too.
                REQUIRE(runner.run(task, true));
                REQUIRE(runner.last_error() == 0);
                REQUIRE(task.stop_requests == 1);
                // Unblocked again afterwards.
                sigset_t mask;
                ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
                REQUIRE(!sigismember(&mask, signal_number));
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << signal_number;
    }
}

TEST_F(Runner, AStopSignalThatCameBeforeTheRunStopsItAsSoonAsItRuns) {
    // The inner braces matter: they destroy the guard, and so unblock the signals, before the
    // child exits. If the second SIGTERM were still pending at that moment, its default action
    // would end the child by signal and the expected exit code 0 would not come.
    EXPECT_EXIT(
        {
            {
                StopSignalsBlocked blocked;
                ::kill(::getpid(), SIGTERM);  // waits, blocked, until the run takes it
                NamedRunner runner(registry);
                WaitingTask task;
                REQUIRE(runner.run(task, false));
                REQUIRE(task.stop_requests == 1);
                ::kill(::getpid(), SIGTERM);  // after the run: dropped when unblocked
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Plays the registry's part by hand: the record says start_pending for this very process, and the
// launch variable holds the service name. Both are needed, as the tests further down show when one
// of them is missing.
TEST_F(Runner, AServiceRunReportsItsStatesAndStopsOnceOnTheStopControl) {
    EXPECT_EXIT(
        {
            install(ServiceState::start_pending, ::getpid());
            ::setenv(kServiceLaunchVariable, "kelp", 1);
            NamedRunner runner(registry);
            WaitingTask task;
            task.on_run = [&] {
                // The runner removes the variable once it has read it, so programs started by the
                // task do not inherit it and take themselves for the service.
                REQUIRE(::getenv(kServiceLaunchVariable) == nullptr);
                ServiceRecord running = record();
                // The running state is already in the record when the task's own code begins.
                REQUIRE(running.status.state == ServiceState::running);
                REQUIRE(running.status.service_type == kServiceTypeShareProcess);
                // Equality and not a bit test, so accepting any further control would fail here as
                // well.
                REQUIRE(running.status.controls_accepted == (kServiceAcceptStop | kServiceAcceptShutdown));
                REQUIRE(running.status.check_point == 0 && running.status.wait_hint == 0);
                // The registry's stop.
                ::kill(::getpid(), SIGTERM);
                // The signal is handled outside this hook, so the hook polls for up to a second or
                // so, 1000 times 1 ms, until the state changes. Reading the record straight away
                // could still show running.
                for (int i = 0; i < 1000 && runner.service_state() != ServiceState::stop_pending; ++i)
                    ::usleep(1000);
                ServiceRecord stopping = record();
                REQUIRE(stopping.status.state == ServiceState::stop_pending);
                // A pending state carries a first check point and a wait hint in milliseconds,
                // while the steady running state above has zero for both.
                REQUIRE(stopping.status.check_point == 1 && stopping.status.wait_hint == 15000);
                // A second control while the stop is pending changes nothing.
                runner.service_control_handler(ServiceControlCode::stop);
                // Neither repeated control reaches the task; the count of exactly one stop request
                // after the run depends on this.
                runner.service_control_handler(ServiceControlCode::shutdown);
            };
            REQUIRE(runner.run(task, true));
            REQUIRE(runner.last_error() == 0);
            REQUIRE(task.stop_requests == 1);
            REQUIRE(record().status.state == ServiceState::stopped);
            REQUIRE(runner.service_state() == ServiceState::stopped);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Runner, AHeldRunningMutexRefusesTheServiceRunAfterHalfASecond) {
    install(ServiceState::running, ::getpid());
    RunningMutex held(registry.running_mutex_path("kelp"));
    // The lock is held in this same process and still refuses the runner, so it works between two
    // holders and not just between two processes.
    ASSERT_TRUE(held.acquire(0));
    NamedRunner runner(registry);
    WaitingTask task;
    auto start = Clock::now();
    EXPECT_FALSE(runner.run(task, true));
    // The runner keeps trying for about half a second before it gives up. The limit of 450 ms
    // leaves a margin for how the time is measured.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 450);
    EXPECT_EQ(runner.last_error(), kErrorServiceAlreadyRunning);
    // The refusal comes before the task is involved, so there is nothing to stop.
    EXPECT_EQ(task.stop_requests, 0);
}

TEST_F(Runner, OnlyAProcessThatTheRegistryStartedRunsTheService) {
    // The record fits this process in full, so the missing launch variable is the only reason for
    // the refusal.
    install(ServiceState::start_pending, ::getpid());
    ::unsetenv(kServiceLaunchVariable);
    NamedRunner runner(registry);
    WaitingTask task;
    EXPECT_FALSE(runner.run(task, true));
    EXPECT_EQ(runner.last_error(), kErrorNotLaunchedByRegistry);
    EXPECT_EQ(ServiceRunner::error_text(runner.last_error()),
              "The program was not started by the service registry");
}

TEST_F(Runner, AStoppedServiceIsStartedThroughTheRegistryInstead) {
    // The recorded program ends at once, so the start fails with its own code.
    ServiceRecord record;
    // The state is left at its default, which is stopped. In service mode the runner then asks the
    // registry to start the recorded program instead of running the task itself.
    record.name = "kelp";
    record.command = {"/bin/true"};
    ASSERT_EQ(registry.create(record), 0);
    NamedRunner runner(registry);
    WaitingTask task;
    EXPECT_FALSE(runner.run(task, true));
    EXPECT_EQ(runner.last_error(), kErrorServiceProcessEnded);
    // The task in this process was neither run nor stopped; the error comes from the process that
    // the registry started.
    EXPECT_EQ(task.stop_requests, 0);
}

}  // namespace
}  // namespace kelp
