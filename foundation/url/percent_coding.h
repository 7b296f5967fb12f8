// Percent coding of URL components and form fields, and the character
// classes that decide which bytes are written as they are.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// Letters, digits and ! $ ( ) * + , - . _ (ASCII only; quotes are not safe).
bool is_form_safe(unsigned char c);
// is_form_safe plus & / =.
bool is_path_safe(unsigned char c);
// 0-15 for a hexadecimal digit of either case, -1 for any other byte.
int hex_digit_value(unsigned char c);

// '+' gives a blank, "%hh" the byte 0xhh; a '%' that is not followed by two
// hexadecimal digits gives '_' and consumes up to two more bytes.
std::string percent_decode(std::string_view text);

// Writes every byte for which `keep` holds as it is and every other byte as
// '%' and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char));

// Form coding: a blank gives '+', a '+' gives "%2B", form-safe bytes stay,
// everything else is escaped.
std::string form_encode(std::string_view bytes);

// Path coding: path-safe bytes stay, everything else (a blank too) is escaped.
std::string path_encode(std::string_view bytes);

}  // namespace kelp
