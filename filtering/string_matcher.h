// One-pass search for many signatures at once (an Aho-Corasick automaton over
// ASCII-folded bytes), with the word-start and word-boundary rules of the
// signature lists. Immutable once built, so one matcher may serve many threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/strings.h"

namespace kelp {

class StringMatcher {
public:
    // Indexes the entries; entries shorter than 2 bytes are never found.
    explicit StringMatcher(const std::vector<std::string>& entries);

    // The first position of the text at which an entry matches, and at that
    // position the highest-numbered entry that matches; -1 when none does.
    // An entry matches at position p when
    // - its bytes equal the text's bytes from p, ignoring ASCII case;
    // - p is 0, or the byte before p or the byte at p is not a word character;
    // - it ends the text, or its last byte or the byte after it in the text is
    //   not a word character.
    long find(std::string_view text) const;
    // The same, at position 0 only.
    long find_at_start(std::string_view text) const;

    // Word characters: the ASCII letters and digits.
    static bool is_word_char(char c) { return kWordChars[static_cast<unsigned char>(c)]; }

private:
    static constexpr std::array<bool, 256> kWordChars = [] {
        std::array<bool, 256> flags{};
        for (int c = 0; c < 256; ++c) flags[c] = is_alnum(static_cast<char>(c));
        return flags;
    }();

    bool ends_at_boundary(std::string_view text, std::size_t last) const {
        return last + 1 == text.size() || !is_word_char(text[last]) || !is_word_char(text[last + 1]);
    }
    std::int32_t step(std::int32_t state, char c) const {
        return next_[static_cast<std::size_t>(state) * width_ + byte_class_[static_cast<unsigned char>(c)]];
    }

    // Folded bytes that occur in some entry get their own class; all other
    // bytes share class 0, which always leads back to the root.
    std::uint8_t byte_class_[256] = {};
    std::size_t width_ = 1;
    std::size_t max_length_ = 0;
    // Per state: the transition row (failures already resolved), the depth in
    // the trie, the failure link, the highest entry that ends exactly here (-1
    // for none), and the nearest state on the failure chain, this one
    // included, where some entry ends (-1 for none).
    std::vector<std::int32_t> next_;
    std::vector<std::uint32_t> depth_;
    std::vector<std::int32_t> fail_;
    std::vector<std::int32_t> entry_;
    std::vector<std::int32_t> output_;
};

}  // namespace kelp
