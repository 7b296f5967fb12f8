// Helpers for secrets: bytes from the system's random source and comparisons whose
// time does not depend on where two texts differ.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelp {

// n bytes from the kernel's random source (getrandom); it blocks only until the
// source is seeded at boot, and never answers fewer bytes.
std::string random_bytes(std::size_t n);

// Lower-case hexadecimal of the bytes, two digits each.
std::string hex_text(std::string_view bytes);

// Whether a and b are equal, reading every byte of both up to the longer length,
// so that the time taken tells nothing about a matching prefix.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kelp
