/*
 * Character checks for the parts of a message head, each made in one pass over the text.
 */
#include "foundation/http/header_field.h"

namespace kelp {

bool is_head_text(std::string_view text) {
    // The length 3 is given because the NUL would otherwise end the set after CR and LF.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_token(std::string_view text) {
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    if (text.empty()) return false;
    for (const char c : text) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && kSymbols.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace kelp
