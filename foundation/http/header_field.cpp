#include "foundation/http/header_field.h"

#include <cstdint>
#include <cstring>

namespace kelp {

bool is_head_text(std::string_view text) {
    // Eight bytes at a time: a word holds one of the three bytes when the word, XOR that
    // byte in every place, holds a zero byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (has_zero_byte(word) | has_zero_byte(word ^ (kOnes * '\r')) | has_zero_byte(word ^ (kOnes * '\n')))
            return false;
    }
    for (; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
    return true;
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
