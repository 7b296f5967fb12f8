// The end of the program after an error it cannot go on from.
#pragma once

#include <string>

namespace kelp {

// Writes the text and CR LF to standard error, logs it at ERROR and ends the process with
// exit code 1.
[[noreturn]] void fatal_error(const std::string& text);

// The same for an error that the log holds already: the text and CR LF go to standard error
// only, then the process ends with exit code 1.
[[noreturn]] void exit_with_error(const std::string& text);

}  // namespace kelp
