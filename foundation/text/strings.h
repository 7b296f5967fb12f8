// Byte-string helpers: ASCII character classes and case, trimming, comparisons
// that ignore ASCII case, the lenient settings readers and the text hash.
// Texts are byte strings; bytes of 0x80 and above are never letters, digits or
// white space, whatever the locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

// Position answered by the searches when nothing is found.
inline constexpr std::size_t npos = std::string::npos;

// Character classes (ASCII only).
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// Plain ASCII case mapping of one byte: only A-Z and a-z change.
constexpr char to_lower_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char to_upper_char(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// A copy without leading and trailing white space.
std::string trim(std::string_view text);

// The first n bytes of a and b are equal ignoring ASCII case; NUL bytes compare
// like any other. n = 0 answers true; a text shorter than n answers false.
bool equal_ignore_case_n(std::string_view a, std::string_view b, std::size_t n);
bool equals_ignore_case(std::string_view a, std::string_view b);
bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// First position at or after start where needle occurs ignoring case, or npos.
std::size_t find_ignore_case(std::string_view text, std::size_t start, std::string_view needle);
bool contains_ignore_case(std::string_view text, std::string_view needle, std::size_t start = 0);

// Exact byte comparisons.
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

// Settings texts.
// Lenient boolean: trimmed and lower-cased; "1", "t", "y", "yes", "true", "on" are
// true, "0", "f", "n", "no", "false", "off" false; empty or anything else gives
// the default.
bool parse_bool(std::string_view text, bool default_value);
// "true" or "false".
const char* bool_text(bool b);

// Splits "key = value" at the first '=': the key trimmed and lower-cased, the
// value trimmed. False (outputs untouched) when the line has no '='.
bool split_key_value(std::string_view line, std::string& key, std::string& value);

// Reads the line that starts at position, up to the next LF or CR (excluded),
// and moves position past its terminator (LF, CR, or CR LF as one). False when
// position is at or past the end of the text.
bool next_line(std::string_view text, std::size_t& position, std::string& line);

// h = 5h + c over the bytes, each taken as a signed 8-bit value, modulo 2^32.
std::uint32_t string_hash(std::string_view text);
// One step of string_hash: the hash of the bytes so far followed by c.
constexpr std::uint32_t string_hash_step(std::uint32_t h, char c) {
    return 5 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
}

}  // namespace kelp
