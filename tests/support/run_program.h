// Runs a program as a real child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kelp::test {

struct ProgramResult {
    int exit_code = -1;      // exit status, or 128 + signal number
    std::string out;         // standard output
    std::string err;         // standard error
};

// Runs `program` with `args` in `working_dir` (the current directory when empty),
// feeding `input` on standard input; gives up and kills it after `timeout_ms`.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& working_dir = "", const std::string& input = "",
                          int timeout_ms = 20000);

}  // namespace kelp::test
