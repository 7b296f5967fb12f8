/*
 * Forks a child whose standard error comes back through a pipe, and leaves it running while the
 * caller goes on. The pipe is read only inside wait, which alternates between collecting output
 * and checking for the child's end. A positive pid_ means a child not yet reaped; wait sets it to
 * -1 after reaping, and the other methods rely on that.
 */
#include "spawned_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kelp::test {

SpawnedProgram::SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& working_dir) {
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork, so the child need not allocate memory for it, which could hang if
    // another thread held the allocator's lock.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(err_pipe[1], 2);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
}

SpawnedProgram::~SpawnedProgram() {
    if (pid_ > 0) {
        // A child that already ended is still a zombie until waitpid, so its pid cannot have
        // passed to another process.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
}

bool SpawnedProgram::wait_until_blocked(int signal_number, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The mask holds signal n at bit n - 1: SIGTERM, 15, is bit 14, or 0x4000.
    const unsigned long long bit = 1ull << (signal_number - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        // Opened anew each round to get the current state.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // An ended child keeps its /proc entry until it is reaped, so state Z is what shows
            // the end here.
            if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
            if (line.rfind("SigBlk:", 0) == 0 &&
                (std::strtoull(line.c_str() + 7, nullptr, 16) & bit))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Never to -1, which would be every process the test may signal, once the program ended.
void SpawnedProgram::send(int signal_number) const {
    if (pid_ > 0) kill(pid_, signal_number);
}

int SpawnedProgram::wait(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        if (err_fd_ >= 0) {
            pollfd entry{err_fd_, POLLIN, 0};
            // The 10 ms limit also paces the loop while the child is silent.
            if (poll(&entry, 1, 10) > 0) {
                char buffer[4096];
                ssize_t n = read(err_fd_, buffer, sizeof buffer);
                if (n > 0) {
                    err_.append(buffer, static_cast<std::size_t>(n));
                    // Reads on while output is ready, before looking for the child's end.
                    continue;
                }
                // End of file does not prove the child ended, since it may just have closed its
                // standard error; the loop then sleeps between checks.
                close(err_fd_);
                err_fd_ = -1;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
    }
    // Once reaped, the pid may be reused, so send and the destructor must no longer signal it.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace kelp::test
