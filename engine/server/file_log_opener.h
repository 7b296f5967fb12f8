// The entry's file log: the process-wide log switched to a file.
#pragma once

#include <cstddef>
#include <string>

namespace kelp {

// Makes a FileLog on path, rotated at max_size bytes, the target of the process-wide
// log. It keeps DEBUG lines: the diagnostic run, which opens it, logs at that level.
void open_process_file_log(const std::string& path, std::size_t max_size);

}  // namespace kelp
