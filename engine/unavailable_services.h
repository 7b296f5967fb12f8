// Stand-ins for the parts of the system that the entry calls before they are built: each
// call fails with a plain "... not available" text, which the entry ends with through
// fatal_error.
#pragma once

#include "engine/entry_services.h"

namespace kelp {

// No file log yet: ends the process through fatal_error.
[[noreturn]] void open_unavailable_file_log(const std::string& path, std::size_t max_size);

}  // namespace kelp
