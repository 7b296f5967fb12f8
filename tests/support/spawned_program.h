// A program started as a child process that runs on while the test goes on: the test
// signals it and waits for its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelp::test {

class SpawnedProgram {
public:
    // Starts `program` with `args` in `working_dir` (the current one when empty), with its
    // standard input on /dev/null and its standard error collected.
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& working_dir = "");
    // Kills the program when it still runs.
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the program blocks the signal (it is ready to take it on a thread of its
    // own); false when it has not within `timeout_ms` or has ended.
    bool wait_until_blocked(int signal_number, int timeout_ms = 10000) const;
    void send(int signal_number) const;
    // Waits for the end: the exit status, 128 + the signal that ended it, or -1 when it
    // still runs after `timeout_ms` (it is then killed).
    int wait(int timeout_ms = 20000);
    // What the program wrote to standard error up to its end.
    const std::string& err() const { return err_; }

private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    std::string err_;
};

}  // namespace kelp::test
