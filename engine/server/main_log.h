// The main log "kelp.log" in the log directory, which the server opens anew each cycle.
#pragma once

#include <cstdint>
#include <string>

namespace kelp {

inline constexpr char kMainLogFileName[] = "kelp.log";
inline constexpr std::int64_t kMainLogMaxSize = 1048576;

// Replaces the target of the process-wide log: with the log enabled, a file log on
// log_dir + "kelp.log" rotated at 1 MiB, which in verbose mode also echoes every line to
// the console and keeps DEBUG lines; with the log disabled, a log that writes nothing.
// False, with why ("Cannot open log file " + path + ": " + the error), when the log is
// enabled and its file cannot be opened for writing.
bool set_main_log(bool enabled, bool verbose, const std::string& log_dir, std::string* why = nullptr);

}  // namespace kelp
