// Child processes: programs run directly or through the shell, optionally with pipes
// on their standard input and output.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/handle_stream.h"

namespace kelp {

// Start flags, combined by OR.
constexpr unsigned kChildInputPipe = 1;    // the parent writes the child's standard input
constexpr unsigned kChildOutputPipe = 2;   // the parent reads the child's standard output
constexpr unsigned kChildSearchPath = 8;   // the command is looked up on PATH
constexpr unsigned kChildShell = 16;       // "/bin/sh -c" with the command as one argument

// A wait without a time limit.
constexpr unsigned long kWaitForever = 0xFFFFFFFFul;
// The exit code of a wait that ran out of time (the child keeps running).
constexpr int kExitCodeTimedOut = 256;
// The exit code of a child ended by ChildProcess::terminate.
constexpr int kExitCodeTerminated = 128;

// The program and its arguments as the child gets them: with kChildShell
// {"/bin/sh", "-c", command} (the arguments are not used); otherwise the command
// followed by the arguments.
std::vector<std::string> build_argument_vector(std::string_view command, unsigned flags,
                                               const std::vector<std::string>& arguments);
// The same as one text for messages and service definitions: with kChildShell
// "/bin/sh -c " + command unchanged; otherwise the command and each argument, each
// after one blank, every piece holding a blank enclosed in double quotes.
std::string build_command_line(std::string_view command, unsigned flags,
                               const std::vector<std::string>& arguments);
// The text as one word of a "/bin/sh" command line, taken literally: enclosed in single
// quotes, each single quote inside written as '\''.
std::string shell_quoted(std::string_view text);

// One child at a time. The child gets its standard input, output and error (the
// parent's own unless piped) and no other descriptor, and runs in a process group of
// its own, so terminate ends everything it started. Used by one thread at a time.
class ChildProcess {
public:
    ChildProcess() = default;
    // Closes the pipes (so a child waiting on them ends), then waits without limit.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits without limit for a previous child, then starts this one. The parent
    // keeps only its own ends of the pipes, so reading the output ends when the child
    // and everything it started have closed it. False with the error kept when the
    // program could not be run (a missing program among them).
    bool start(std::string_view command, unsigned flags,
               const std::vector<std::string>& arguments = {});
    // False when nothing runs (exit code 0), and on a time-out (exit code 256, the
    // child keeps running). Otherwise the child has ended: its exit status, 128 after
    // terminate, 128 + the signal number when a signal ended it; the pipes are closed.
    bool wait(int& exit_code, unsigned long ms);
    // When running, kills the child's whole process group.
    bool terminate();

    bool is_running() const { return running_; }
    pid_t process_id() const { return pid_; }
    int last_error() const { return error_; }
    std::string error_message() const;

    // The parent's ends of the pipes; null when not asked for or after the end.
    HandleStream* input() const { return input_.get(); }
    HandleStream* output() const { return output_.get(); }

private:
    void close_pipes();
    // Waits for the child's end; false on a time-out.
    bool wait_for_exit(int& status, unsigned long ms);
    void finish();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool running_ = false;
    bool terminated_ = false;
    int error_ = 0;
    std::unique_ptr<HandleStream> input_;
    std::unique_ptr<HandleStream> output_;
};

}  // namespace kelp
