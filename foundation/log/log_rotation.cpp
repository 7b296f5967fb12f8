/*
 * Shifts the numbered archives of a log, then compresses the log, moved aside under a temporary
 * name, into the freed number 0.
 */
#include "foundation/log/log_rotation.h"

#include <sys/stat.h>

#include "foundation/files/files.h"
#include "foundation/streams/gzip_writer.h"

namespace kelp {

std::string log_archive_suffix(int n) { return "." + std::to_string(n) + ".gz"; }

void rotate_log_archive(int n, const std::string& path) {
    const std::string next = path + log_archive_suffix(n + 1);
    delete_file(next);
    rename_file(path + log_archive_suffix(n), next);
}

bool rotate_log_file(const std::string& path) { return move_log_aside(path) && archive_moved_log(path); }

bool move_log_aside(const std::string& path) {
    const std::string moved = path + ".temp";
    delete_file(moved);
    if (!rename_file(path, moved)) return false;
    // Runs from the oldest down: 8 replaces 9, then 7 becomes 8, until 0 becomes 1. Counting
    // upwards would carry archive 0 over all the others.
    for (int n = kLogArchiveCount - 2; n >= 0; --n) rotate_log_archive(n, path);
    return true;
}

bool archive_moved_log(const std::string& path) {
    const std::string moved = path + ".temp";
    const std::string archive = path + log_archive_suffix(0);
    struct stat info;
    const bool have_mode = ::stat(native_path(moved).c_str(), &info) == 0;
    if (!gzip_file(moved, archive)) return false;
    // A private log keeps its archives private.
    if (have_mode) ::chmod(native_path(archive).c_str(), info.st_mode & 07777);
    // Deleted only once the archive is written, so a failed compression loses no lines.
    return delete_file(moved);
}

}  // namespace kelp
