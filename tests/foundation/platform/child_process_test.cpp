/*
 * Starts real programs through ChildProcess and checks what reaches them and what comes back. The
 * usual path is to start with flags that choose a shell, pipes or a PATH search, then feed and
 * drain the pipes, then wait for the exit code. Draining comes before waiting, because a child
 * blocked on a full pipe doesn't exit and a successful wait takes the output stream away. The
 * pipeline and handle checks read /proc, so they need Linux.
 */
#include "foundation/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/files/file_stream.h"
#include "foundation/streams/stream_copy.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// The command line is one text, with quotes around words that hold blanks, while the argument
// vector keeps each argument as it is. With kChildShell the command stays a single argument after
// -c, and extra arguments are dropped.
TEST(ChildCommandLine, ShellAndQuotedForms) {
    EXPECT_EQ(build_command_line("filter < in | other > out", kChildShell, {}),
              "/bin/sh -c filter < in | other > out");
    EXPECT_EQ(build_command_line("/opt/my tools/run", 0, {"a file", "-v"}),
              "\"/opt/my tools/run\" \"a file\" -v");
    EXPECT_EQ(build_command_line("run", 0, {}), "run");

    const std::vector<std::string> shell = build_argument_vector("a | b", kChildShell, {"ignored"});
    EXPECT_EQ(shell, (std::vector<std::string>{"/bin/sh", "-c", "a | b"}));
    const std::vector<std::string> direct = build_argument_vector("/bin/echo", 0, {"a b", "c"});
    EXPECT_EQ(direct, (std::vector<std::string>{"/bin/echo", "a b", "c"}));
}

TEST(ChildCommandLine, AShellQuotedTextReachesTheProgramAsOneLiteralWord) {
    for (const std::string text : {"plain", "two words", "it's", "'", "$(touch x) `id` $HOME", "a\\b\"c;d|e&f>g",
                                   "", "line\nbreak"}) {
        SCOPED_TRACE(text);
        ChildProcess child;
        // The bar after %s marks where each word ends: if the quoting let "two words" fall apart,
        // printf would write "two|words|".
        ASSERT_TRUE(child.start("printf '%s|' " + shell_quoted(text), kChildShell | kChildOutputPipe));
        std::string output;
        EXPECT_TRUE(read_all(*child.output(), output));
        int exit_code = -1;
        EXPECT_TRUE(child.wait(exit_code, 5000));
        EXPECT_EQ(output, text + "|");
    }
    // A single quote can't stand inside single quotes, so the quoted text is closed, an escaped
    // quote added and the quoting opened again.
    EXPECT_EQ(shell_quoted("it's"), "'it'\\''s'");
}

TEST(ChildProcess, OutputAndExitCodeComeBack) {
    ChildProcess child;
    ASSERT_TRUE(child.start("/bin/sh", kChildOutputPipe, {"-c", "echo hello world; exit 3"}));
    EXPECT_TRUE(child.is_running());
    ASSERT_NE(child.output(), nullptr);
    EXPECT_EQ(child.input(), nullptr);
    std::string output;
    EXPECT_TRUE(read_all(*child.output(), output));
    EXPECT_EQ(output, "hello world\n");
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, 5000));
    EXPECT_EQ(exit_code, 3);
    EXPECT_FALSE(child.is_running());
    EXPECT_EQ(child.output(), nullptr);
    // Nothing runs any more.
    EXPECT_FALSE(child.wait(exit_code, 0));
    // The 3 from before is overwritten with 0, so the return value, not the code, tells whether a
    // child was waited for.
    EXPECT_EQ(exit_code, 0);
}

TEST(ChildProcess, InputPipeFeedsTheChild) {
    ChildProcess child;
    ASSERT_TRUE(child.start("/bin/cat", kChildInputPipe | kChildOutputPipe));
    ASSERT_TRUE(child.input()->write_string("through the pipe"));
    // cat copies until its input ends. With this end left open it would keep its output open too,
    // and read_all below would not return.
    child.input()->close_handle();
    std::string output;
    EXPECT_TRUE(read_all(*child.output(), output));
    EXPECT_EQ(output, "through the pipe");
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, kWaitForever));
    EXPECT_EQ(exit_code, 0);
}

TEST(ChildProcess, ShellPipelineWithRedirections) {
    ScratchDirectory scratch;
    write_file(scratch.file("in"), "body text\n");
    // The paths go into the shell text unquoted, so they must hold no blanks or shell characters.
    // "body text" becomes "BODY TEXT" and then "Page TEXT".
    const std::string command =
        "tr a-z A-Z < " + scratch.file("in") + " | sed s/BODY/Page/ > " + scratch.file("out");
    ChildProcess child;
    ASSERT_TRUE(child.start(command, kChildShell));
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, 10000));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(read_file(scratch.file("out")), "Page TEXT\n");

    // After a successful wait the same object can start another child.
    ASSERT_TRUE(child.start("exit 1", kChildShell));
    EXPECT_TRUE(child.wait(exit_code, 10000));
    EXPECT_EQ(exit_code, 1);
}

TEST(ChildProcess, ChildGetsOnlyItsStandardHandles) {
    ScratchDirectory scratch;
    FileStream ours(scratch.file("our-file"), kModeRewrite);
    ASSERT_TRUE(ours.is_open());
    // Even a descriptor opened elsewhere without close-on-exec stays behind.
    const int foreign = ::open(scratch.file("foreign-file").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(foreign, 0);

    ChildProcess child;
    // The shell replaces $$ with its own process id, so the listing shows the handles the child
    // was started with.
    ASSERT_TRUE(child.start("ls -l /proc/$$/fd", kChildShell | kChildOutputPipe));
    std::string listing;
    read_all(*child.output(), listing);
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, 10000));
    ::close(foreign);
    EXPECT_EQ(exit_code, 0);
    // Finding handle 0 proves that the listing has content; without it the two checks for missing
    // names would also pass on an empty text.
    EXPECT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("our-file"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("foreign-file"), std::string::npos) << listing;
}

TEST(ChildProcess, MissingProgramDoesNotStart) {
    ChildProcess child;
    // A program that can't be executed is reported by start itself, with the errno value, and
    // leaves no pipe or running child behind.
    EXPECT_FALSE(child.start("/nonexistent/program", kChildOutputPipe));
    EXPECT_EQ(child.last_error(), ENOENT);
    EXPECT_EQ(child.error_message(), "No such file or directory");
    EXPECT_FALSE(child.is_running());
    EXPECT_EQ(child.output(), nullptr);
    EXPECT_FALSE(child.terminate());

    // Looked up on PATH only when asked for.
    EXPECT_FALSE(child.start("true", 0));
    ASSERT_TRUE(child.start("true", kChildSearchPath));
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, 10000));
    EXPECT_EQ(exit_code, 0);
}

// The processes alive (zombies aside) in a process group, read from /proc.
int live_members(pid_t group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the directory listing and this read, so a file that can't be
        // read is skipped.
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid pgrp ...: the command may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0, process_group = 0;
        // Parsing starts after the last parenthesis: from "7 (a) b) S 1 5" it reads state S,
        // parent 1 and group 5.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &parent, &process_group) != 3)
            continue;
        // A zombie keeps its /proc entry until its parent reaps it, so counting it would make an
        // ended group look alive.
        if (process_group == group && state != 'Z' && state != 'X') ++count;
    }
    return count;
}

bool wait_for_members(pid_t group, int wanted, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (live_members(group) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline catches a change that came during the last sleep.
    return live_members(group) == wanted;
}

TEST(ChildProcess, TimeOutThenTerminateEndsTheWholePipeline) {
    ChildProcess child;
    ASSERT_TRUE(child.start("sleep 61 | sleep 62 & sleep 63; wait", kChildShell));
    // The child leads its own process group, so its process id is also the group id under which
    // the sleeps are found.
    const pid_t group = child.process_id();
    // The shell and its three sleeps.
    ASSERT_TRUE(wait_for_members(group, 4, 10));

    int exit_code = -1;
    // A time-out doesn't end the child. The caller has to terminate it and wait again, and that
    // second wait gives the final exit code.
    EXPECT_FALSE(child.wait(exit_code, 200));
    EXPECT_EQ(exit_code, kExitCodeTimedOut);
    EXPECT_TRUE(child.is_running());

    EXPECT_TRUE(child.terminate());
    EXPECT_TRUE(child.wait(exit_code, 10000));
    EXPECT_EQ(exit_code, kExitCodeTerminated);
    // The sleeps are children of the shell, not of this process, so waiting for the shell doesn't
    // cover them and their end is polled for.
    EXPECT_TRUE(wait_for_members(group, 0, 10)) << live_members(group) << " left";
}

TEST(ChildProcess, DestructorEndsAChildWaitingOnItsPipes) {
    const auto started = std::chrono::steady_clock::now();
    {
        ChildProcess child;
        // cat waits for the end of its input, which only closing the pipe gives.
        ASSERT_TRUE(child.start("/bin/cat", kChildInputPipe | kChildOutputPipe));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ChildProcess, WritingToAChildThatHasGoneFails) {
    ChildProcess child;
    ASSERT_TRUE(child.start("/bin/true", kChildInputPipe));
    HandleStream* input = child.input();
    // Wait for the end without reaping, so the pipe stays open on our side.
    siginfo_t info;
    // Once the child has ended, nobody holds the reading end, so the write below must fail rather
    // than fill the pipe's buffer. WNOWAIT leaves the exit status for child.wait to collect.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.process_id()), &info, WEXITED | WNOWAIT), 0);
    const std::string block(65536, 'x');
    EXPECT_LT(input->write(block.data(), block.size()), block.size());
    // Getting EPIPE here also shows that SIGPIPE, whose default action ends the process, did not
    // stop the test program.
    EXPECT_EQ(input->last_error(), EPIPE);
    int exit_code = -1;
    EXPECT_TRUE(child.wait(exit_code, 5000));
    EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace kelp
