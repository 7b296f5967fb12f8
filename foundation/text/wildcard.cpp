#include "foundation/text/wildcard.h"

#include <bit>
#include <cstdint>
#include <memory>

#include "foundation/text/wildcard_engines.h"

namespace kelp {

namespace wildcard_engines {

bool match_states(std::string_view pattern, std::string_view text) {
    const std::size_t n = pattern.size();
    const std::size_t m = text.size();
    if (n > kMaxStatePattern) return match_table(pattern, text);

    auto bit = [](std::size_t i) { return std::uint64_t{1} << i; };
    std::uint64_t stars = 0;
    std::uint64_t slashes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pattern[i] == '*') stars |= bit(i);
        if (pattern[i] == '/') slashes |= bit(i);
    }
    const std::uint64_t end = bit(n);
    const std::uint64_t final_star = n > 0 && pattern[n - 1] == '*' ? bit(n - 1) : 0;
    const std::uint64_t final_slash = n > 0 && pattern[n - 1] == '/' ? bit(n - 1) : 0;

    // Bit i set: pattern[i..] may still match text[j..].
    std::uint64_t alive = bit(0);
    for (std::size_t j = 0;; ++j) {
        if (j == m) {
            // The text ended: at the pattern's end, at a '/' or at a final '*'.
            return (alive & (end | slashes | final_star)) != 0;
        }
        // A '*' with text left may match an empty run: the rest of the pattern
        // starts here as well (runs of '*' spread one position at a time).
        for (std::uint64_t spread = alive & stars; spread != 0;) {
            const std::uint64_t added = (spread << 1) & ~alive;
            alive |= added;
            spread = added & stars;
        }
        if (alive & final_star) return true;
        const char c = text[j];
        // At the pattern's end a '/' in the text means "below it"; a final '/'
        // matching the text's '/' takes whatever follows.
        if (c == '/' && (alive & (end | final_slash)) != 0) return true;

        std::uint64_t next = alive & stars;  // a '*' takes this byte too
        for (std::uint64_t literals = alive & ~stars & ~end; literals != 0; literals &= literals - 1) {
            const int i = std::countr_zero(literals);
            if (pattern[static_cast<std::size_t>(i)] == c) next |= bit(static_cast<std::size_t>(i) + 1);
        }
        if (next == 0) return false;
        alive = next;
    }
}

bool match_table(std::string_view pattern, std::string_view text) {
    const std::size_t n = pattern.size();
    const std::size_t m = text.size();
    // For the current text position j, walking from the text's end:
    //   here[i]  answers whether pattern[i..] matches text[j..];
    //   later[i] answers whether pattern[i..] matches text[k..] for some k with
    //            j <= k < m (what a '*' before position i needs).
    auto buffer = std::make_unique<bool[]>(2 * (n + 1));
    bool* here = buffer.get();
    bool* later = here + n + 1;

    for (std::size_t j = m + 1; j-- > 0;) {
        const bool text_left = j < m;
        bool next_below = false;  // here[i + 1] for position j + 1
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

}  // namespace wildcard_engines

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
    if (rest_pattern.size() <= wildcard_engines::kMaxStatePattern)
        return wildcard_engines::match_states(rest_pattern, rest_text);
    return wildcard_engines::match_table(rest_pattern, rest_text);
}

}  // namespace kelp
