// Checks of what a client asks for before the proxy acts on it.
#pragma once

#include <string_view>

namespace kelp {

// Whether a decoded host name of a request holds only letters, digits, '-', '.' and '_'.
// Anything else (NUL, CR, LF, '%', '<', blanks, ...) could make one name pass the checks
// as one host and be connected to as another. The empty name passes (it names the proxy).
bool is_valid_request_host(std::string_view host);

}  // namespace kelp
