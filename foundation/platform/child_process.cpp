/*
 * Runs one child at a time through posix_spawn and follows it until it is reaped. start builds the
 * argument vector, opens the pipes, has SpawnSetup describe the child's descriptors, group and
 * signals, and keeps the parent's ends as streams. wait reaps the child, turns its status into an
 * exit code and calls finish, which clears the state for the next start. terminate only sends the
 * signal, so a wait must still follow it.
 */
#include "foundation/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "foundation/platform/error_text.h"

namespace kelp {

namespace {

constexpr const char* kShell = "/bin/sh";

// Leaves -1 behind, so closing the same variable again does nothing.
void close_descriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string quoted_when_blank(std::string_view piece) {
    if (piece.find(' ') == std::string_view::npos) return std::string(piece);
    std::string quoted = "\"";
    quoted.append(piece);
    quoted += '"';
    return quoted;
}

// A write into the pipe of a child that has gone must fail with EPIPE instead of
// ending the whole process; the child itself starts with every signal at its default.
void ignore_broken_pipes() {
    struct sigaction current;
    // Only the default action is replaced; a handler the program has installed stays.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(SIGPIPE, SIG_IGN);
    }
}

// Owns what posix_spawn needs and frees it on every way out.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        // The call stands before "&& ok_" so that it runs even when the first one failed.
        ok_ = ::posix_spawnattr_init(&attributes_) == 0 && ok_;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child: the given ends as its standard input and output, no other
    // descriptor beyond its standard three, a process group of its own, no blocked
    // signal and every signal at its default action.
    int prepare(int input_end, int output_end) {
        if (!ok_) return ENOMEM;
        int result = 0;
        if (input_end >= 0) result = ::posix_spawn_file_actions_adddup2(&actions_, input_end, 0);
        if (result == 0 && output_end >= 0)
            result = ::posix_spawn_file_actions_adddup2(&actions_, output_end, 1);
        // The actions run in the order they were added, so this one must follow the duplications:
        // earlier, it would close the pipe ends they copy from.
        if (result == 0) result = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        if (result != 0) return result;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The action of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        result = ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Group 0 makes the child's own id its group id, which is what terminate relies on when it
        // signals -pid_.
        if (result == 0) result = ::posix_spawnattr_setpgroup(&attributes_, 0);
        if (result == 0) result = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (result == 0) result = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        return result;
    }

    int spawn(pid_t& pid, const std::vector<std::string>& arguments, bool search_path) {
        std::vector<char*> argv;
        // The pointers lead into the caller's strings, which must stay unchanged until the spawn
        // returns.
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        return search_path
                   ? ::posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environ)
                   : ::posix_spawn(&pid, argv[0], &actions_, &attributes_, argv.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool ok_;
};

enum class WaitOutcome { ended, failed, timed_out };

}  // namespace

std::vector<std::string> build_argument_vector(std::string_view command, unsigned flags,
                                               const std::vector<std::string>& arguments) {
    if (flags & kChildShell) return {kShell, "-c", std::string(command)};
    std::vector<std::string> argv{std::string(command)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string build_command_line(std::string_view command, unsigned flags,
                               const std::vector<std::string>& arguments) {
    if (flags & kChildShell) return std::string(kShell) + " -c " + std::string(command);
    std::string line = quoted_when_blank(command);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoted_when_blank(argument);
    }
    return line;
}

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Ends the quoted part, adds an escaped quote and opens a new part: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

ChildProcess::~ChildProcess() {
    close_pipes();
    if (running_) {
        int exit_code;
        wait(exit_code, kWaitForever);
    }
}

bool ChildProcess::start(std::string_view command, unsigned flags,
                         const std::vector<std::string>& arguments) {
    if (running_) {
        close_pipes();
        int exit_code;
        wait(exit_code, kWaitForever);
    }
    error_ = 0;
    terminated_ = false;
    const std::vector<std::string> argv = build_argument_vector(command, flags, arguments);
    // With kChildShell argv[0] is the shell, so this refuses an empty command only when it is run
    // directly.
    if (argv[0].empty()) {
        error_ = ENOENT;
        return false;
    }

    int input_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; the
    // duplicates made for the child do not carry the flag.
    if (((flags & kChildInputPipe) && ::pipe2(input_pipe, O_CLOEXEC) != 0) ||
        ((flags & kChildOutputPipe) && ::pipe2(output_pipe, O_CLOEXEC) != 0)) {
        // Kept before the closes below, which may change errno. Ends that were never opened are
        // still -1 and are skipped.
        error_ = errno;
        for (int* fd : {&input_pipe[0], &input_pipe[1], &output_pipe[0], &output_pipe[1]})
            close_descriptor(*fd);
        return false;
    }

    pid_t pid = -1;
    int result;
    {
        SpawnSetup setup;
        result = setup.prepare(input_pipe[0], output_pipe[1]);
        if (result == 0) {
            const bool search_path = (flags & kChildSearchPath) && !(flags & kChildShell);
            result = setup.spawn(pid, argv, search_path);
        }
    }
    // The child's ends belong to the child alone.
    close_descriptor(input_pipe[0]);
    close_descriptor(output_pipe[1]);
    if (result != 0) {
        // The spawn functions return the error number, so errno is not consulted.
        error_ = result;
        close_descriptor(input_pipe[1]);
        close_descriptor(output_pipe[0]);
        return false;
    }

    pid_ = pid;
    running_ = true;
    // The child is not reaped yet, so pid still means this child. When the call fails pidfd_ is -1
    // and wait_for_exit checks at short intervals instead.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (input_pipe[1] >= 0) {
        ignore_broken_pipes();
        input_ = std::make_unique<HandleStream>(OsHandle(input_pipe[1]));
    }
    if (output_pipe[0] >= 0) output_ = std::make_unique<HandleStream>(OsHandle(output_pipe[0]));
    return true;
}

bool ChildProcess::wait_for_exit(int& status, unsigned long ms) {
    using Clock = std::chrono::steady_clock;
    const bool forever = ms == kWaitForever;
    // Without a limit this value is never used, because waitpid then blocks until it has a result.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Asked before the time is checked, so a wait of 0 ms still reaps a child that has already
        // ended.
        const pid_t reaped = ::waitpid(pid_, &status, forever ? 0 : WNOHANG);
        if (reaped == pid_) return true;
        if (reaped < 0) {
            if (errno == EINTR) continue;
            // Nothing left to wait for: the child counts as ended, exit code 0.
            error_ = errno;
            status = 0;
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The cast drops fractions: with 0.6 ms left the count is 0 and the wait has timed out.
        if (left <= 0) return false;
        if (pidfd_ >= 0) {
            // The result of poll is not needed: after an end, a time-out or a signal the loop asks
            // waitpid again. Waits longer than an int can hold are done in pieces.
            pollfd ready{pidfd_, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
    }
}

bool ChildProcess::wait(int& exit_code, unsigned long ms) {
    exit_code = 0;
    if (!running_) return false;
    int status = 0;
    if (!wait_for_exit(status, ms)) {
        // finish is not called here: the child and its pipes stay usable, and the caller may wait
        // again or terminate.
        exit_code = kExitCodeTimedOut;
        return false;
    }
    if (WIFEXITED(status)) {
        exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // Both conditions count: after terminate a SIGKILL gives 128, without it 137 (128 + 9). A
        // child that exited by itself before the signal reached it keeps its own status.
        exit_code = terminated_ && signal == SIGKILL ? kExitCodeTerminated : 128 + signal;
    }
    finish();
    return true;
}

bool ChildProcess::terminate() {
    if (!running_) return false;
    // Until it is reaped the child keeps its id, so its group cannot be another's.
    if (::kill(-pid_, SIGKILL) != 0 && ::kill(pid_, SIGKILL) != 0) {
        error_ = errno;
        return false;
    }
    // running_ stays true, since the child still has to be reaped by wait.
    terminated_ = true;
    return true;
}

std::string ChildProcess::error_message() const { return win32_error_text(error_); }

// Pointers handed out by input() and output() are invalid after this.
void ChildProcess::close_pipes() {
    if (input_) input_->close_handle();
    if (output_) output_->close_handle();
    input_.reset();
    output_.reset();
}

// Called once the child is reaped. Its id may then go to another process, so pid_ is dropped and
// running_ cleared, which makes terminate refuse.
void ChildProcess::finish() {
    close_pipes();
    close_descriptor(pidfd_);
    running_ = false;
    pid_ = -1;
}

}  // namespace kelp
