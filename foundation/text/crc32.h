// CRC-32 over the reflected table of the polynomial 0xEDB88320.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp {

// crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8) for every byte. There is no
// inversion before or after: the caller passes the starting value (the system
// starts from 0) and keeps the result as it comes out, so chained calls over
// several pieces give the checksum of their concatenation.
std::uint32_t crc32_update(std::uint32_t crc, const void* bytes, std::size_t length);
std::uint32_t crc32_update_text(std::uint32_t crc, std::string_view text);

}  // namespace kelp
