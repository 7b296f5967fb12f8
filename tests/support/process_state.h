// Whether a child process has ended, without reaping it (its parent still waits for it).
#pragma once

#include <sys/types.h>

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

}  // namespace kelp::test
