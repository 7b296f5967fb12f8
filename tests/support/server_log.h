// The lines of a log file without their date, time and thread id, so that tests can compare
// what was logged and in which order: "DEBUG: text", "INFO: text" and so on.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace kelp::test {

inline std::vector<std::string> log_messages(const std::string& path) {
    static const std::regex line_head(R"(^\d{4}-\d\d-\d\d +\d+:\d\d:\d\d (?:\S+ )?\d+ (.*)$)");
    std::vector<std::string> messages;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, line_head)) messages.push_back(match[1]);
    }
    return messages;
}

// How many messages are equal to text.
inline int count_of(const std::vector<std::string>& messages, const std::string& text) {
    int n = 0;
    for (const auto& m : messages) n += m == text;
    return n;
}

}  // namespace kelp::test
