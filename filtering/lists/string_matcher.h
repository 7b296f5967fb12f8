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

#include "foundation/text/strings.h"

namespace kelp {

class StringMatcher {
public:
    // Cells of the full transition table (8 MiB); states beyond it keep only
    // their own trie edges, so memory stays bounded for very long lists.
    static constexpr std::size_t kDenseCells = std::size_t{1} << 21;

    // Indexes the entries; entries shorter than 2 bytes are never found. At
    // most dense_cells cells go into the full transition table.
    explicit StringMatcher(const std::vector<std::string>& entries, std::size_t dense_cells = kDenseCells);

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

    // A state is referred to by a code: twice the offset of its row in the
    // dense table when it has one, plus 1 when some entry ends in the state
    // (output_), else the complement of its number. A search thus goes on
    // without a further look-up while its codes are even and not negative.
    std::int32_t code_of(std::int32_t state) const {
        if (state >= dense_count_) return ~state;
        return static_cast<std::int32_t>(2 * state * stride_) + (output_[state] >= 0 ? 1 : 0);
    }
    std::int32_t state_of(std::int32_t code) const {
        return code >= 0 ? static_cast<std::int32_t>((code >> 1) / stride_) : ~code;
    }
    static std::size_t row_of(std::int32_t code) { return static_cast<std::size_t>(code >> 1); }
    // The state after reading a byte of the class in the state.
    std::int32_t transition(std::int32_t state, std::uint8_t byte_class) const;
    // The trie child of the state by the class, or -1.
    std::int32_t child(std::int32_t state, std::uint8_t byte_class) const;

    bool ends_at_boundary(std::string_view text, std::size_t last) const {
        return last + 1 == text.size() || !is_word_char(text[last]) || !is_word_char(text[last + 1]);
    }

    // Folded bytes that occur in some entry get their own class; all other
    // bytes share class 0, which always leads back to the root.
    std::uint8_t byte_class_[256] = {};
    std::size_t width_ = 1;
    std::size_t max_length_ = 0;

    // States are numbered breadth first, so the dense table holds the
    // shallow states, where a search spends most of its time. Each of its
    // rows holds the code of the next state for every class (failures
    // resolved), then the state's output (see below).
    std::size_t stride_ = 2;
    std::int32_t dense_count_ = 0;
    std::vector<std::int32_t> dense_;

    // Per state: its depth in the trie, its failure link, the highest entry
    // that ends exactly here (-1 for none), the nearest state on its failure
    // chain, itself included, where some entry ends (-1 for none), and its
    // trie edges (classes ascending) from child_start_[state].
    std::vector<std::uint32_t> depth_;
    std::vector<std::int32_t> fail_;
    std::vector<std::int32_t> entry_;
    std::vector<std::int32_t> output_;
    std::vector<std::uint32_t> child_start_;
    std::vector<std::uint8_t> child_class_;
    std::vector<std::int32_t> child_state_;
};

}  // namespace kelp
