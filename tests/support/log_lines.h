// Questions about captured log lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/capture_log.h"

namespace kelp::test {

// How many lines end with tail ("LEVEL: text").
inline std::size_t count_lines(const std::vector<std::string>& lines, const std::string& tail) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return ends_with(line, tail); }));
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& tail) {
    return count_lines(lines, tail) > 0;
}

}  // namespace kelp::test
