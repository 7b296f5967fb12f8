// Texts of the error codes that streams, files and processes keep: errno values,
// and the few codes of the system's own that lie above them.
#pragma once

#include <string>

namespace kelp {

// Codes above the errno range that callers compare against.
constexpr int kErrorTimedOut = 10060;               // a socket wait that ran out of time
constexpr int kErrorUnknownHost = 65520;            // a name that does not resolve
constexpr int kErrorRestartedInServiceMode = 65521;
constexpr int kErrorStartingService = 65522;
constexpr int kErrorClientClosed = 65523;           // a wait given up: the client it serves left

// Empty for 0; the text of one of the codes above; the system's text of an errno
// value; "Unknown Win32 error <code>" for any other code.
std::string win32_error_text(int code);

}  // namespace kelp
