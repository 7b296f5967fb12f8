#include "foundation/platform/error_text.h"

#include <cstring>

namespace kelp {

namespace {

struct OwnError {
    int code;
    const char* text;
};

constexpr OwnError kOwnErrors[] = {
    {kErrorTimedOut, "Connection timed out"},
    {kErrorUnknownHost, "Unknown host"},
    {kErrorRestartedInServiceMode, "Restarted in service mode"},
    {kErrorStartingService, "Error starting service"},
    {kErrorClientClosed, "Client connection closed"},
};

}  // namespace

std::string win32_error_text(int code) {
    if (code == 0) return std::string();
    for (const OwnError& own : kOwnErrors) {
        if (own.code == code) return own.text;
    }
    // The description table is shared and read-only, so this is safe on any thread.
    if (const char* text = ::strerrordesc_np(code)) return text;
    return "Unknown Win32 error " + std::to_string(code);
}

}  // namespace kelp
