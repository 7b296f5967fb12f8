// The service registry's records, the process checks behind the states, and the controller's
// install, start and stop on processes of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "foundation/platform/child_process.h"
#include "foundation/platform/module_path.h"
#include "foundation/service/service_controller.h"
#include "foundation/service/service_errors.h"
#include "foundation/service/service_registry.h"
#include "support/process_state.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using Clock = std::chrono::steady_clock;

// Measures on the steady clock, so a change of the system time during a test cannot distort the
// result.
long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Gives each test a registry in a directory of its own and a controller over that same registry.
// The order of the members matters: the registry's path comes from the folder, and the controller
// is built from the registry.
class Registry : public ::testing::Test {
protected:
    // The values are chosen to be hard for a record of "key=value" lines: a colon and quotes, a
    // second '=' inside a value, and an argument with spaces at both ends that must not be
    // trimmed.
    ServiceRecord sample() const {
        ServiceRecord record;
        record.name = "kelp";
        record.display_name = "Kelp: Filtering HTTP Proxy";
        record.auto_start = true;
        record.command_line = "\"/opt/my kelp/kelp\" --config=a=b.cfg";
        record.command = {"/opt/my kelp/kelp", "--config=a=b.cfg", " padded "};
        return record;
    }
    // Marks the record as run by the given process.
    void run_by(pid_t process, ServiceState state = ServiceState::running) {
        ASSERT_EQ(registry.update("kelp", [&](ServiceRecord& record) {
            record.status.state = state;
            record.process_id = process;
            // The id and the start time together identify a process, since the system gives ids
            // out again. current_state compares both, so a record with the id alone would not
            // count as running.
            record.process_start = process_start_time(process);
            // Zero tells update to write the changed record; another value makes it leave the file
            // alone and is handed back to the caller.
            return 0;
        }), 0);
    }
    mode_t mode_of(const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Drops the file type bits, so the result compares directly with an octal permission such
        // as 0700.
        return info.st_mode & 0777;
    }

    test::ScratchDirectory folder;
    // The trailing slash is deliberate input: the registry drops it, so paths built from
    // directory() do not contain a double slash.
    ServiceRegistry registry{folder.file("state/services/")};
    ServiceController controller{registry};
};

TEST_F(Registry, KeepsRecordsExactlyInAPrivateDirectory) {
    EXPECT_EQ(registry.directory(), folder.file("state/services"));
    ASSERT_EQ(registry.create(sample()), 0);
    // Only the owner may enter the directory or read and write a record. check_private insists on
    // this before the controller acts on a record.
    EXPECT_EQ(mode_of(registry.directory()), 0700u);
    EXPECT_EQ(mode_of(registry.record_path("kelp")), 0600u);
    EXPECT_EQ(registry.running_mutex_path("kelp"), registry.directory() + "/x-kelp-running");

    ServiceRecord read;
    ASSERT_EQ(registry.read("kelp", read), 0);
    EXPECT_EQ(read.name, "kelp");
    EXPECT_EQ(read.display_name, "Kelp: Filtering HTTP Proxy");
    EXPECT_TRUE(read.auto_start);
    EXPECT_EQ(read.command_line, sample().command_line);
    EXPECT_EQ(read.command, sample().command);
    EXPECT_EQ(read.status.state, ServiceState::stopped);
    EXPECT_EQ(read.process_id, 0);
    const std::string text = test::read_file(registry.record_path("kelp"));
    // The line breaks on both sides make the search match a whole line, not the end of some other
    // value.
    EXPECT_NE(text.find("\nstart_type=auto\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nstate=STOPPED\n"), std::string::npos) << text;

    // A second create does not replace the record; an existing service has to be removed first.
    EXPECT_EQ(registry.create(sample()), kErrorServiceExists);
    EXPECT_EQ(registry.remove("kelp"), 0);
    EXPECT_EQ(registry.remove("kelp"), kErrorServiceNotInstalled);
    EXPECT_EQ(registry.read("kelp", read), kErrorServiceNotInstalled);
    // A registry directory that does not exist reads as "not installed", not as a system error, so
    // asking before the first install is harmless.
    EXPECT_EQ(ServiceRegistry("/nonexistent/registry").read("kelp", read), kErrorServiceNotInstalled);
}

TEST_F(Registry, RefusesWhatCannotBeStoredAndReadsDamageAsDamage) {
    // The name becomes part of a file name, so an empty name, the two dot names and a slash are
    // refused. A line break is refused as well, because the record is read line by line.
    for (const char* name : {"", ".", "..", "a/b", "a\nb"}) {
        ServiceRecord record = sample();
        record.name = name;
        EXPECT_EQ(registry.create(record), EINVAL) << name;
    }
    ServiceRecord multi_line = sample();
    // Written out as it is, this one argument would become two lines, and the second would be read
    // as the record's state. The whole record is refused instead.
    multi_line.command.push_back("--config=x\nstate=RUNNING");
    EXPECT_EQ(registry.create(multi_line), EINVAL);
    ServiceRecord none;
    // The refused creates left nothing behind, not even a partial record.
    EXPECT_EQ(registry.read("kelp", none), kErrorServiceNotInstalled);

    ASSERT_EQ(registry.create(sample()), 0);
    // In turn: an empty file, a record without any argument, a state name that does not exist, and
    // a number with a letter after its digits. Each is reported as damage and not filled in with
    // defaults.
    for (const char* damaged : {"", "state=RUNNING\n", "argument=/bin/kelp\nstate=WALKING\n",
                                "argument=/bin/kelp\nstate=RUNNING\nprocess_id=12x\n"}) {
        test::write_file(registry.record_path("kelp"), damaged);
        EXPECT_EQ(registry.read("kelp", none), kErrorServiceRecordDamaged) << damaged;
    }
    // Still installed: it can be replaced or removed.
    EXPECT_TRUE(controller.is_installed("kelp"));
    // A record that cannot be read names no process, so the service counts as not active although
    // it is installed.
    EXPECT_FALSE(controller.is_active("kelp"));
    EXPECT_EQ(service_error_text(kErrorServiceRecordDamaged), "The service record is damaged");
}

TEST_F(Registry, AChangeThatDeclinesWritesNothing) {
    ASSERT_EQ(registry.create(sample()), 0);
    // The callback changes its copy of the record and then declines. Update must return the
    // callback's code and discard the change, which the read below confirms.
    EXPECT_EQ(registry.update("kelp", [](ServiceRecord& record) {
        record.display_name = "changed";
        return kErrorServiceNotActive;
    }), kErrorServiceNotActive);
    ServiceRecord read;
    ASSERT_EQ(registry.read("kelp", read), 0);
    EXPECT_EQ(read.display_name, "Kelp: Filtering HTTP Proxy");
    EXPECT_EQ(registry.update("none", [](ServiceRecord&) { return 0; }), kErrorServiceNotInstalled);
}

TEST_F(Registry, AStateHoldsOnlyWhileItsProcessRuns) {
    EXPECT_GT(process_start_time(::getpid()), 0u);
    // Zero stands for "no such process", which is why a live process must give a value above it.
    EXPECT_EQ(process_start_time(0), 0u);
    ASSERT_EQ(registry.create(sample()), 0);
    run_by(::getpid());
    ServiceRecord record;
    ASSERT_EQ(registry.read("kelp", record), 0);
    EXPECT_EQ(ServiceRegistry::current_state(record), ServiceState::running);
    EXPECT_TRUE(controller.is_active("kelp"));

    // Another process with the same id is not the service's.
    record.process_start += 1;
    // Only the start time differs from the running process, by one, and that is enough to make the
    // recorded state stop counting.
    EXPECT_EQ(ServiceRegistry::current_state(record), ServiceState::stopped);

    // An ended process, even one its parent has not collected, leaves the state STOPPED.
    ChildProcess child;
    ASSERT_TRUE(child.start("/bin/true", 0));
    const pid_t ended = child.process_id();
    // The child may already be gone here, in which case a start time of 0 is recorded. That does
    // not disturb the test, since the service has to count as stopped either way.
    run_by(ended, ServiceState::stop_pending);
    // Waits up to a second, 500 times 2 ms, for the child to end. It is not collected until the
    // wait at the end of the test, so a start time of 0 here also shows that an uncollected
    // process counts as ended.
    for (int i = 0; i < 500 && process_start_time(ended) != 0; ++i) ::usleep(2000);
    EXPECT_EQ(process_start_time(ended), 0u);
    EXPECT_FALSE(controller.is_active("kelp"));
    int exit_code;
    EXPECT_TRUE(child.wait(exit_code, kWaitForever));
}

TEST_F(Registry, OnlyAPrivateRecordMayBeActedOn) {
    ASSERT_EQ(registry.create(sample()), 0);
    EXPECT_EQ(registry.check_private("kelp"), 0);
    ::chmod(registry.directory().c_str(), 0770);
    // Access for the group on the directory is already too much, even though the record itself is
    // still private.
    EXPECT_EQ(registry.check_private("kelp"), EACCES);
    ::chmod(registry.directory().c_str(), 0700);
    ::chmod(registry.record_path("kelp").c_str(), 0622);
    EXPECT_EQ(registry.check_private("kelp"), EACCES);
    // A missing record gives the same EACCES and not "not installed": what cannot be shown to be
    // private is refused.
    EXPECT_EQ(registry.check_private("none"), EACCES);
}

TEST_F(Registry, TheDefaultDirectoryComesFromTheEnvironment) {
    const char* previous = ::getenv(kServiceDirectoryVariable);
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous ? previous : "";
    ::setenv(kServiceDirectoryVariable, "/srv/registry", 1);
    EXPECT_EQ(ServiceRegistry::default_directory(), "/srv/registry");
    ::unsetenv(kServiceDirectoryVariable);
    const std::string fallback = ServiceRegistry::default_directory();
    if (::geteuid() == 0) EXPECT_EQ(fallback, "/var/lib/kelp/services");
    else EXPECT_NE(fallback.find("/kelp/services"), std::string::npos) << fallback;
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (previous) ::setenv(kServiceDirectoryVariable, saved.c_str(), 1);
}

TEST_F(Registry, InstallRecordsTheQuotedCommandLineAndTheArgumentList) {
    ASSERT_TRUE(controller.install("kelp", "/opt/my kelp/kelp", {"--config=/etc/a b.cfg", "-v"},
                                   "", false));
    ServiceRecord record;
    ASSERT_EQ(registry.read("kelp", record), 0);
    // Only the parts that contain a space are quoted, so "-v" stays bare. The list in command
    // keeps the same parts unquoted, so nobody has to split the quoted line again.
    EXPECT_EQ(record.command_line, "\"/opt/my kelp/kelp\" \"--config=/etc/a b.cfg\" -v");
    EXPECT_EQ(record.command,
              (std::vector<std::string>{"/opt/my kelp/kelp", "--config=/etc/a b.cfg", "-v"}));
    // An empty display name falls back to the service name.
    EXPECT_EQ(record.display_name, "kelp");
    EXPECT_FALSE(record.auto_start);

    EXPECT_FALSE(controller.install("kelp", "", {}, "Other", true));
    EXPECT_EQ(controller.last_error(), kErrorServiceExists);
    EXPECT_EQ(controller.error_text(), "The service is already installed");
    ASSERT_TRUE(controller.uninstall("kelp"));
    ASSERT_TRUE(controller.install("kelp", "", {}, "Other", true));
    ASSERT_EQ(registry.read("kelp", record), 0);
    // An empty program means the running program itself, here the test's own executable.
    EXPECT_EQ(record.command, std::vector<std::string>{module_path()});
    // A successful call clears the error that the refused install left behind.
    EXPECT_EQ(controller.last_error(), 0);
}

TEST_F(Registry, AStartFailsWhenTheProgramCannotRunOrEndsBeforeItRuns) {
    // Installing does not check that the program exists; the mistake shows only at the start, with
    // the system's own error code.
    ASSERT_TRUE(controller.install("kelp", "/nonexistent/kelp", {}, "", true));
    EXPECT_FALSE(controller.start("kelp"));
    EXPECT_EQ(controller.last_error(), ENOENT);
    EXPECT_EQ(controller.error_text(), std::strerror(ENOENT));

    ASSERT_TRUE(controller.uninstall("kelp"));
    ASSERT_TRUE(controller.install("kelp", "/bin/true", {}, "", true));
    // The program runs without trouble but ends before it reports the running state, which counts
    // as a failed start.
    EXPECT_FALSE(controller.start("kelp"));
    EXPECT_EQ(controller.last_error(), kErrorServiceProcessEnded);
    EXPECT_FALSE(controller.is_active("kelp"));

    EXPECT_FALSE(controller.start("none"));
    EXPECT_EQ(controller.error_text(), "The service is not installed");
}

TEST_F(Registry, AStopPollsForTwoSecondsAtMostAndCountsTheControlAsDone) {
    ASSERT_TRUE(controller.install("kelp", "/bin/sh", {}, "", true));
    EXPECT_FALSE(controller.stop("kelp"));
    EXPECT_EQ(controller.last_error(), kErrorServiceNotActive);

    // A service that does not stop when asked: the stop gives up polling after two seconds.
    ChildProcess slow;
    ASSERT_TRUE(slow.start("trap '' TERM; sleep 30", kChildShell));
    // Without this wait the stop's SIGTERM could reach the shell before the trap is set and end
    // it, and the test would no longer see a service that refuses to stop.
    ASSERT_TRUE(test::wait_until([&] { return test::ignores_signal(slow.process_id(), SIGTERM); }, 10000))
        << "the shell never set its trap";
    run_by(slow.process_id());
    auto start = Clock::now();
    // True means that the stop was delivered, not that the service has ended; a caller who needs
    // to know that asks is_active.
    EXPECT_TRUE(controller.stop("kelp"));
    const long waited = elapsed_ms(start);
    // It polled for its two seconds and gave up: the service still runs.
    EXPECT_GE(waited, 2000);
    EXPECT_TRUE(slow.is_running());
    EXPECT_TRUE(controller.is_active("kelp"));
    slow.terminate();

    // One that stops at once ends the polling early.
    ChildProcess quick;
    // The sleep program keeps the default action for SIGTERM and ends at once. It becomes an
    // uncollected child of this test, which the registry already counts as ended.
    ASSERT_TRUE(quick.start("/bin/sleep", 0, {"30"}));
    run_by(quick.process_id());
    EXPECT_TRUE(controller.stop("kelp"));
    int exit_code;
    EXPECT_TRUE(quick.wait(exit_code, 1000));

    // A record that others may write is never acted on.
    ChildProcess guarded;
    ASSERT_TRUE(guarded.start("/bin/sleep", 0, {"30"}));
    run_by(guarded.process_id());
    ::chmod(registry.directory().c_str(), 0777);
    EXPECT_FALSE(controller.stop("kelp"));
    EXPECT_EQ(controller.last_error(), EACCES);
    EXPECT_FALSE(controller.start("kelp"));
    // False after 200 ms means that the process is still alive, so the refused stop sent it no
    // signal.
    EXPECT_FALSE(guarded.wait(exit_code, 200));
    ::chmod(registry.directory().c_str(), 0700);
    guarded.terminate();
}

}  // namespace
}  // namespace kelp
