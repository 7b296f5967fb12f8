// Checks of what a client asks for before the proxy acts on it.
#pragma once

#include <string_view>

namespace kelp {

// Whether a decoded host name of a request holds only letters, digits, '-', '.' and '_'.
// Anything else (NUL, CR, LF, '%', '<', blanks, ...) could make one name pass the checks
// as one host and be connected to as another. The empty name passes (it names the proxy).
bool is_valid_request_host(std::string_view host);

// Whether a "Host" value is host[:port]: a host name of letters, digits, '-', '.' and '_'
// (no user information, no blanks), and a port of up to five digits no greater than
// 65535 when a ':' follows it. The empty value passes (it names no host).
bool is_valid_host_value(std::string_view value);

}  // namespace kelp
