/*
 * Computes a CRC-32 one byte at a time from a 256-entry table that is built at compile time.
 */
#include "foundation/text/crc32.h"

#include <array>

namespace kelp {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Does the eight single-bit steps for one byte value in advance: 128 shifts down to 1 in
        // seven steps, and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint32_t crc32_update_text(std::uint32_t crc, std::string_view text) {
    return crc32_update(crc, text.data(), text.size());
}

}  // namespace kelp
