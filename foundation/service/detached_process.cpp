#include "foundation/service/detached_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kelp {

namespace {

// Reads exactly n bytes; false at the end of the data or on an error.
bool read_exactly(int fd, void* buffer, std::size_t n) {
    char* bytes = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::read(fd, bytes, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Between fork and exec only async-signal-safe calls are made.
void write_int(int fd, int value) {
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

void close_pair(int pair[2]) {
    for (int i = 0; i < 2; ++i)
        if (pair[i] >= 0) ::close(pair[i]);
}

// The grandchild: its standard handles on /dev/null, every other descriptor closed at
// exec (the report pipe among them, which tells the caller that exec succeeded), plain
// signals, then the program.
[[noreturn]] void become_program(int null_fd, int report_fd, char* const argv[], char* const envp[],
                                 int max_fd) {
    for (int target = 0; target < 3; ++target) {
        if (::dup2(null_fd, target) < 0) {
            write_int(report_fd, errno);
            ::_exit(127);
        }
    }
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &plain, nullptr);
    if (::chdir("/") != 0) {
        write_int(report_fd, errno);
        ::_exit(127);
    }
    ::execve(argv[0], argv, envp);
    write_int(report_fd, errno);
    ::_exit(127);
}

}  // namespace

pid_t launch_detached_process(const std::vector<std::string>& command,
                              const std::vector<std::string>& environment) {
    if (command.empty() || command.front().empty()) {
        errno = ENOENT;
        return -1;
    }
    // Everything the new process gets is made before the fork.
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view current(*entry);
        bool replaced = false;
        for (const std::string& added : environment) {
            const std::size_t equals = added.find('=');
            if (current.substr(0, current.find('=') + 1) == std::string_view(added).substr(0, equals + 1))
                replaced = true;
        }
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& added : environment) envp.push_back(const_cast<char*>(added.c_str()));
    envp.push_back(nullptr);
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const int max_fd = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return -1;
    int id_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    if (::pipe2(id_pipe, O_CLOEXEC) != 0 || ::pipe2(report_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close_pair(id_pipe);
        close_pair(report_pipe);
        ::close(null_fd);
        errno = error;
        return -1;
    }

    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process gives the program a session of its own and leaves it at once,
        // so that the program is nobody's child.
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) become_program(null_fd, report_pipe[1], argv.data(), envp.data(), max_fd);
        write_int(id_pipe[1], program < 0 ? -errno : program);
        ::_exit(0);
    }
    const int fork_error = errno;
    ::close(id_pipe[1]);
    ::close(report_pipe[1]);
    ::close(null_fd);
    if (middle < 0) {
        ::close(id_pipe[0]);
        ::close(report_pipe[0]);
        errno = fork_error;
        return -1;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int program = 0;
    const bool have_id = read_exactly(id_pipe[0], &program, sizeof program);
    ::close(id_pipe[0]);
    // The report pipe ends without a word when exec succeeded.
    int exec_error = 0;
    const bool exec_failed = have_id && program > 0 && read_exactly(report_pipe[0], &exec_error, sizeof exec_error);
    ::close(report_pipe[0]);
    if (!have_id) {
        errno = ECHILD;
        return -1;
    }
    if (program < 0) {
        errno = -program;
        return -1;
    }
    if (exec_failed) {
        errno = exec_error;
        return -1;
    }
    return program;
}

}  // namespace kelp
