// Number parsing and formatting for settings, reports and the HTTP codecs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

// Empty text gives the default. Otherwise read like strtol with base 0: leading
// white space and a sign, "0x"/"0X" for hexadecimal, a leading 0 for octal, else
// decimal; reading stops at the first byte that does not fit, so a text without
// digits gives 0. The value is clamped to the 32-bit range.
int parse_int(std::string_view text, int default_value);

// Empty text gives the default, else the value read like atof (0 when nothing fits).
double parse_double(std::string_view text, double default_value);

// Skips leading white space and reads hexadecimal digits of either case up to the
// first other byte; no digits give 0. A value too large for 64 bits saturates at
// the largest one, so an oversized chunk size never wraps to a small number.
std::uint64_t parse_hex(std::string_view text);

std::string format_int(int n);                // "%d"
std::string format_uint(unsigned n);          // "%u"
std::string format_long(long n);              // "%ld"
std::string format_hex(unsigned long n);      // "%lX"

// "%*.*f". A precision of 0 means six digits, after which trailing zeros and then
// a trailing '.' are removed (2.5, 3).
std::string format_double(double value, int width = 0, int precision = 0);

// Decimal text with ',' between groups of three digits: 1234567 gives 1,234,567.
std::string format_long_grouped(long n);

}  // namespace kelp
