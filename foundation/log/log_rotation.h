// Rotation of a log file by size into ten gzip archives: path + ".0.gz" (newest) to
// path + ".9.gz" (oldest).
#pragma once

#include <string>

namespace kelp {

constexpr int kLogArchiveCount = 10;

// ".<n>.gz".
std::string log_archive_suffix(int n);

// Moves archive n of the log at path to number n + 1, replacing what was there;
// a missing archive is no error.
void rotate_log_archive(int n, const std::string& path);

// Moves the log file aside to path + ".temp", shifts the archives up by one (number
// 9 is discarded) and compresses the moved file into archive 0, which gets the log
// file's permissions. False when the file could not be moved aside (nothing is
// rotated then) or the compression failed (the ".temp" file stays until the next
// rotation).
bool rotate_log_file(const std::string& path);

// The two halves of rotate_log_file, so that the compression can run apart from the log:
// moving the log aside and shifting the archives (false when the file could not be moved),
// then compressing the moved file into archive 0 (false when that failed).
bool move_log_aside(const std::string& path);
bool archive_moved_log(const std::string& path);

}  // namespace kelp
