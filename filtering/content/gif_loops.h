// The looping extension of animated GIF images.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelp {

// The repeat count of the first looping extension found from offset 3 on
// (0 means "forever"); none when there is no complete extension.
std::optional<unsigned> gif_loop_count(std::string_view data);

// Breaks the first looping extension found from offset 3 on, in place, so the
// animation plays once: its identifier "NETSCAPE2.0" becomes "NET-CAPE2.0".
// True when it changed something; the length never changes.
bool disable_gif_loop(char* data, std::size_t length);
inline bool disable_gif_loop(std::string& data) { return disable_gif_loop(data.data(), data.size()); }

}  // namespace kelp
