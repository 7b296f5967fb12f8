/*
 * Reads numbers leniently from text and prints numbers as text. The integer readers share
 * digit_value, stop at the first byte that is no digit of their base and clamp as they go, so a
 * long run of digits cannot overflow them. The integer formatters use the fixed buffer in print,
 * while format_double measures its output first.
 */
#include "foundation/text/numbers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than any base used here, so the callers' single comparison with the base also stops
    // at bytes that are no digits.
    return 99;
}

std::string print(const char* format, auto... values) {
    char buffer[64];
    // The returned length is the full one even if the text was cut, so a format used here must
    // print fewer than 64 characters; a 64-bit long needs at most 20.
    const int length = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer, length < 0 ? 0 : static_cast<std::size_t>(length));
}

}  // namespace

int parse_int(std::string_view text, int default_value) {
    if (text.empty()) return default_value;
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '0') {
        // The prefix counts only with a hexadecimal digit behind it: 0x1F gives 31, while 0xg is
        // read as octal, stops at the x and gives 0.
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digit_value(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    // Accumulate the magnitude, saturating just above the 32-bit range.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digit_value(text[i]);
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        // Clamping after each digit keeps the next product well inside long long. The limit is one
        // above INT_MAX so that -2147483648 comes out exactly.
        if (magnitude > limit) magnitude = limit;
    }
    if (negative) return static_cast<int>(-magnitude);  // -limit is INT_MIN
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

double parse_double(std::string_view text, double default_value) {
    if (text.empty()) return default_value;
    const std::string copy(text);  // strtod needs a terminated text
    return std::strtod(copy.c_str(), nullptr);
}

std::uint64_t parse_hex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digit_value(text[i]);
        if (digit >= 16) break;
        // Above this bound another shift would lose top bits. Once at the maximum, the value stays
        // there for the remaining digits.
        if (value > (UINT64_MAX >> 4)) {
            value = UINT64_MAX;
        } else {
            value = (value << 4) | static_cast<std::uint64_t>(digit);
        }
    }
    return value;
}

std::string format_int(int n) { return print("%d", n); }
std::string format_uint(unsigned n) { return print("%u", n); }
std::string format_long(long n) { return print("%ld", n); }
std::string format_hex(unsigned long n) { return print("%lX", n); }

std::string format_double(double value, int width, int precision) {
    const bool trim_zeros = precision == 0;
    if (trim_zeros) precision = 6;
    // Huge values print hundreds of digits, so measure first.
    const int length = std::snprintf(nullptr, 0, "%*.*f", width, precision, value);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%*.*f", width, precision, value);
    text.resize(static_cast<std::size_t>(length));
    // Padding was applied before this trimming, so the result can be shorter than width: 2.5 at
    // width 10 goes from 10 characters to 5. Texts without a point, such as inf, are left alone.
    if (trim_zeros && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

std::string format_long_grouped(long n) {
    const std::string digits = format_long(n);
    const std::size_t first = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    std::string result = digits.substr(0, first);
    const std::size_t count = digits.size() - first;
    for (std::size_t i = 0; i < count; ++i) {
        // A comma goes in where the number of digits left is a multiple of three: for 1234567 at i
        // = 1 and i = 4.
        if (i > 0 && (count - i) % 3 == 0) result += ',';
        result += digits[first + i];
    }
    return result;
}

}  // namespace kelp
