// Base64 with the standard alphabet (RFC 4648), as used by HTTP Basic credentials.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// Every byte outside the alphabet ('=' and line breaks included) is skipped.
// Groups of four characters give three bytes; a final group of two or three
// characters gives one or two bytes.
std::string base64_decode(std::string_view text);

// Standard alphabet with '=' padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace kelp
