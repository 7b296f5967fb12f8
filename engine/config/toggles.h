// The filtering and forwarding switches and their file "toggle.cfg", which lies beside
// the main configuration file and is rewritten by the proxy itself.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

inline constexpr std::string_view kToggleFileName = "toggle.cfg";
inline constexpr std::string_view kFilteringKey = "filtering";
inline constexpr std::string_view kForwardingKey = "forwarding";

struct Toggles {
    bool filtering = true;
    bool forwarding = true;

    // Reads "filtering" or "forwarding" as a lenient boolean (a value that is not one
    // keeps the switch as it was); false for every other key.
    bool set(std::string_view key, std::string_view value);

    bool operator==(const Toggles&) const = default;
};

// The two lines "filtering = true|false" and "forwarding = true|false", each ended by
// CR LF, written to a fresh file that then replaces the one at path. False, with the
// old file untouched, when the file could not be written.
bool write_toggle_file(const std::string& path, const Toggles& toggles);

}  // namespace kelp
