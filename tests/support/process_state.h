// What a child process is doing, read from /proc without disturbing it: whether it has
// ended (without reaping it: its parent still waits for it), and which signals it ignores.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kelp::test {

// True when the process is a zombie waiting for its parent, or gone.
inline bool process_has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto paren = text.rfind(')');
    return paren == std::string::npos || text.compare(paren + 2, 1, "Z") == 0;
}

// True when the process ignores the signal (a shell's "trap '' TERM" has taken effect).
inline bool ignores_signal(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

}  // namespace kelp::test
