#include "foundation/wildcard.h"

#include <array>
#include <cstddef>
#include <memory>

namespace kelp {

namespace {

// Patterns up to this length are matched with buffers on the stack.
constexpr std::size_t kStackPattern = 128;

// Matches the pattern against the text by dynamic programming over the
// positions of both, walking the text from its end towards its start.
//
// For the current text position j:
//   here[i]  answers whether pattern[i..] matches text[j..];
//   later[i] answers whether pattern[i..] matches text[k..] for some k with
//            j <= k < size of the text (what a '*' before i needs).
// Both arrays have one slot per pattern position plus one for the end.
bool match_table(std::string_view pattern, std::string_view text, bool* here, bool* later) {
    const std::size_t n = pattern.size();
    const std::size_t m = text.size();
    for (std::size_t i = 0; i <= n; ++i) here[i] = later[i] = false;

    for (std::size_t j = m + 1; j-- > 0;) {
        const bool text_left = j < m;
        // The value of here[i + 1] for position j + 1, before it was overwritten.
        bool next_below = false;
        for (std::size_t i = n + 1; i-- > 0;) {
            const bool next_here = here[i];
            bool match;
            if (i == n) {
                match = !text_left || text[j] == '/';
            } else {
                const char c = pattern[i];
                if (c == '*') {
                    match = i + 1 == n || (text_left && later[i + 1]);
                } else if (c == '/') {
                    match = !text_left || (text[j] == '/' && (i + 1 == n || next_below));
                } else {
                    match = text_left && text[j] == c && next_below;
                }
            }
            here[i] = match;
            later[i] = text_left && (match || later[i]);
            next_below = next_here;
        }
    }
    return here[0];
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Up to the first '*' there is only one way to go.
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        if (i == pattern.size()) return j == text.size() || text[j] == '/';
        const char c = pattern[i];
        if (c == '*') break;
        if (c == '/') {
            if (j == text.size()) return true;
            if (text[j] != '/') return false;
            ++i;
            ++j;
            if (i == pattern.size()) return true;
            continue;
        }
        if (j == text.size() || text[j] != c) return false;
        ++i;
        ++j;
    }
    if (i + 1 == pattern.size()) return true;

    const std::string_view rest_pattern = pattern.substr(i);
    const std::string_view rest_text = text.substr(j);
    const std::size_t slots = rest_pattern.size() + 1;
    if (slots <= kStackPattern) {
        std::array<bool, 2 * kStackPattern> buffer;
        return match_table(rest_pattern, rest_text, buffer.data(), buffer.data() + slots);
    }
    auto buffer = std::make_unique<bool[]>(2 * slots);
    return match_table(rest_pattern, rest_text, buffer.get(), buffer.get() + slots);
}

}  // namespace kelp
