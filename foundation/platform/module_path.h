// The program's own executable and the names derived from it.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// The full path of the running program's executable (empty when it cannot be read).
std::string module_path();

// The service name of a program: its file name up to the first '.', or the whole file name
// when it has none ("/opt/kelp/kelp.test" gives "kelp").
std::string service_name_of(std::string_view program_path);

}  // namespace kelp
