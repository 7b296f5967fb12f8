// File and directory operations and the process id (the program's own path is in
// foundation/module_path.h). Paths are plain texts in which both '/' and '\'
// separate: every operation here reads '\' as '/' before it asks the system, so
// Windows-style settings keep working.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/time/date_time.h"

namespace kelp {

// The path as the system takes it: every '\' turned into '/'.
std::string native_path(std::string_view path);

bool delete_file(std::string_view path);
// Creates a missing file, readable and writable by this user only (logs that may hold
// what users sent); an existing file keeps its permissions.
void create_private_file(std::string_view path);
// Moves the file; an existing target is replaced in one step. A failed move leaves
// both paths as they were.
bool rename_file(std::string_view from, std::string_view to);
// True when the path names an existing entry that is not a directory.
bool file_exists(std::string_view path);
// The last-write time in local time; an empty DateTime when the file does not exist.
DateTime file_modification_time(std::string_view path);

// What tells one version of a file from the next: its last-write time to the nanosecond
// and its size. Two writes within one second still differ in one of them (or in both).
struct FileStamp {
    bool exists = false;
    std::int64_t modified_ns = 0;
    std::int64_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file; a missing one has exists false.
FileStamp file_stamp(std::string_view path);

// Creates one directory (parents are not created) from the path without a trailing
// separator; an existing directory answers false.
bool create_directory(std::string_view path);
// Creates the directory and every missing parent; true when the directory exists
// afterwards (also when it existed before).
bool create_directories(std::string_view path);
bool set_current_directory(std::string_view path);
// "" when it cannot be read.
std::string current_directory();

// The process's private temporary directory, with its trailing separator: made on
// first use inside the system temporary directory ($TMPDIR, else /tmp), readable by
// this user only, and removed with what is left in it when the process exits. When
// it cannot be made, the system temporary directory itself.
const std::string& temp_directory();

// The process id in decimal.
std::string current_process_id_text();

}  // namespace kelp
