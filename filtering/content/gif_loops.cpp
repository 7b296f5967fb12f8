#include "filtering/content/gif_loops.h"

namespace kelp {

namespace {

// Application extension introducer and label, block size 11, the identifier,
// then the sub-block of 3 bytes whose first byte 1 announces the repeat count.
constexpr std::string_view loop_header("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);

// The header is never looked for inside the "GIF" signature.
constexpr std::size_t first_offset = 3;

std::size_t find_loop_header(std::string_view data) {
    if (data.size() < first_offset) return std::string_view::npos;
    return data.find(loop_header, first_offset);
}

}  // namespace

std::optional<unsigned> gif_loop_count(std::string_view data) {
    std::size_t at = find_loop_header(data);
    if (at == std::string_view::npos || data.size() - at < loop_header.size() + 2) return std::nullopt;
    auto low = static_cast<unsigned char>(data[at + loop_header.size()]);
    auto high = static_cast<unsigned char>(data[at + loop_header.size() + 1]);
    return low | (high << 8);
}

bool disable_gif_loop(char* data, std::size_t length) {
    if (data == nullptr) return false;
    std::size_t at = find_loop_header(std::string_view(data, length));
    if (at == std::string_view::npos) return false;
    data[at + 6] = '-';  // the S of NETSCAPE
    return true;
}

}  // namespace kelp
