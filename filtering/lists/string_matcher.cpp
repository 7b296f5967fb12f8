/*
 * Finds entries in a text in a single pass with an Aho-Corasick automaton. The constructor maps
 * bytes to classes, builds a trie, renumbers it breadth first and derives failure and output
 * links; the shallow states also get dense rows with a ready answer for each class. find runs the
 * whole automaton, using rows where they exist and child lists with failure links elsewhere.
 * find_at_start follows trie edges only. After construction the methods here only read the tables.
 */
#include "filtering/lists/string_matcher.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelp {

namespace {

// The largest value, so that the first match at whatever position counts as earlier.
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

}  // namespace

StringMatcher::StringMatcher(const std::vector<std::string>& entries, std::size_t dense_cells) {
    // Byte classes of the folded bytes that the entries use.
    bool used[256] = {};
    for (const std::string& e : entries) {
        if (e.size() < 2) continue;
        for (char c : e) used[static_cast<unsigned char>(to_lower_char(c))] = true;
        if (e.size() > max_length_) max_length_ = e.size();
    }
    std::uint8_t folded_class[256] = {};
    for (int c = 0; c < 256; ++c)
        if (used[c]) folded_class[c] = static_cast<std::uint8_t>(width_++);
    // Both cases of a letter get the same class, so searching needs no folding of its own. Bytes
    // that no entry uses keep class 0.
    for (int c = 0; c < 256; ++c)
        byte_class_[c] = folded_class[static_cast<unsigned char>(to_lower_char(static_cast<char>(c)))];
    // The extra cell at the end of each row holds the state's output.
    stride_ = width_ + 1;

    // The trie of the folded entries, numbered in the order of insertion.
    struct Node {
        std::vector<std::pair<std::uint8_t, std::int32_t>> children;
        std::int32_t entry = -1;
    };
    std::vector<Node> trie(1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        // Skipped entries still use up their index, so results stay valid as indexes into the
        // caller's vector.
        if (e.size() < 2) continue;
        std::int32_t node = 0;
        for (char c : e) {
            std::uint8_t byte_class = byte_class_[static_cast<unsigned char>(c)];
            std::int32_t next = -1;
            for (const auto& [edge, target] : trie[node].children)
                if (edge == byte_class) next = target;
            if (next < 0) {
                // Nodes are referred to by index, because emplace_back may move them all.
                next = static_cast<std::int32_t>(trie.size());
                trie[node].children.emplace_back(byte_class, next);
                trie.emplace_back();
            }
            node = next;
        }
        // Later entries win over earlier ones with the same folded text.
        trie[node].entry = static_cast<std::int32_t>(i);
    }

    // Renumber breadth first: a state's failure state, being shallower, comes
    // before it, and the shallow states are the ones that get dense rows.
    const std::size_t count = trie.size();
    // order maps a new number to its trie node and doubles as the queue of the walk; number is the
    // inverse.
    std::vector<std::int32_t> order(1, 0), number(count, 0);
    depth_.assign(count, 0);
    entry_.assign(count, -1);
    child_start_.assign(count + 1, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        Node& node = trie[order[k]];
        std::sort(node.children.begin(), node.children.end());
        entry_[k] = node.entry;
        // The children of state k fill the slots from child_start_[k] up to child_start_[k + 1].
        // For "ab" and "ac" the states are root 0, "a" 1, "ab" 2 and "ac" 3, and child_start_ is
        // 0, 1, 3, 3, 3.
        child_start_[k + 1] = child_start_[k] + static_cast<std::uint32_t>(node.children.size());
        for (const auto& [edge, target] : node.children) {
            number[target] = static_cast<std::int32_t>(order.size());
            depth_[order.size()] = depth_[k] + 1;
            order.push_back(target);
            child_class_.push_back(edge);
        }
    }
    // Filled in the same order as child_class_, so one index serves both arrays.
    child_state_.reserve(child_class_.size());
    for (std::size_t k = 0; k < count; ++k)
        for (const auto& edge : trie[order[k]].children) child_state_.push_back(number[edge.second]);
    trie.clear();
    trie.shrink_to_fit();

    // The root gets a row however small dense_cells is: find starts in it and transition ends
    // there at the latest.
    dense_count_ = static_cast<std::int32_t>(std::min(count, std::max<std::size_t>(1, dense_cells / stride_)));
    dense_.assign(static_cast<std::size_t>(dense_count_) * stride_, 0);
    fail_.assign(count, 0);
    output_.assign(count, -1);
    // The output of a state is known once the states before it have their rows, but the
    // rows refer to deeper states: they are marked in a second pass.
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t state = static_cast<std::int32_t>(k);
        // The output is the nearest state on the failure chain, the state itself included, where
        // an entry ends. With "she" and "he", the state of "she" outputs itself and its failure
        // state is "he".
        output_[k] = entry_[k] >= 0 ? state : (k == 0 ? -1 : output_[fail_[k]]);
        // fail_[k] is shallower than k, so its row, if it has one, is complete. The root's
        // children have to fail to the root; looking up their own edge there would lead back to
        // themselves.
        for (std::uint32_t i = child_start_[k]; i < child_start_[k + 1]; ++i)
            fail_[child_state_[i]] = k == 0 ? 0 : transition(fail_[k], child_class_[i]);
        if (state >= dense_count_) continue;
        std::int32_t* row = &dense_[k * stride_];
        for (std::size_t c = 0; c < width_; ++c) {
            std::uint8_t byte_class = static_cast<std::uint8_t>(c);
            std::int32_t next = child(state, byte_class);
            if (next < 0) next = k == 0 ? 0 : transition(fail_[k], byte_class);
            // A state with a row is stored as twice its row offset, which leaves bit 0 free; one
            // without is stored as its complement, which is negative. With a stride of 10, state 3
            // becomes 60, and a state 40 without a row becomes -41.
            row[c] = next < dense_count_ ? static_cast<std::int32_t>(2 * next * stride_) : ~next;
        }
        row[width_] = output_[k];
    }
    for (std::size_t k = 0; k < static_cast<std::size_t>(dense_count_); ++k)
        for (std::size_t c = 0; c < width_; ++c) {
            std::int32_t& code = dense_[k * stride_ + c];
            // Negative codes stay as they are, since find reads the output of those states from
            // output_.
            if (code >= 0) code = code_of(state_of(code));
        }
}

std::int32_t StringMatcher::child(std::int32_t state, std::uint8_t byte_class) const {
    for (std::uint32_t i = child_start_[state]; i < child_start_[state + 1]; ++i)
        if (child_class_[i] == byte_class) return child_state_[i];
    return -1;
}

// Follows failure links until a state has the edge or has a row. The loop ends because each link
// leads to a shallower state and the root has a row.
std::int32_t StringMatcher::transition(std::int32_t state, std::uint8_t byte_class) const {
    for (;;) {
        if (state < dense_count_) return state_of(dense_[static_cast<std::size_t>(state) * stride_ + byte_class]);
        std::int32_t next = child(state, byte_class);
        if (next >= 0) return next;
        state = fail_[state];
    }
}

long StringMatcher::find(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 2 || max_length_ == 0) return -1;
    std::size_t best_position = kNoPosition;
    long best_entry = -1;
    // No entry that ends at or past the limit can start at or before the best position.
    std::size_t limit = n;
    std::int32_t code = 0;  // the root
    const std::int32_t* const dense = dense_.data();
    for (std::size_t j = 0; j < limit; ++j) {
        std::uint8_t byte_class = byte_class_[static_cast<unsigned char>(text[j])];
        if (code >= 0) {
            code = dense[row_of(code) + byte_class];
            // Where no entry ends, as at most bytes of a text.
            if ((code & (std::numeric_limits<std::int32_t>::min() | 1)) == 0) continue;
        } else {
            // The complement gives the state number back; the new state may have a row again.
            code = code_of(transition(~code, byte_class));
        }
        std::int32_t out = code >= 0 ? dense[row_of(code) + width_] : output_[~code];
        // Entries that end here share this last byte, so one boundary test serves the whole chain.
        if (out >= 0 && ends_at_boundary(text, j)) {
            // Entries ending here, longest (earliest start) first.
            for (; out >= 0; out = output_[fail_[out]]) {
                // In "ushe", at j = 3, "she" has depth 3 and starts at 1, and "he" has depth 2 and
                // starts at 2.
                std::size_t position = j + 1 - depth_[out];
                // Starts only move right along the chain, so the remaining entries are too late as
                // well.
                if (position > best_position) break;
                // Goes on instead of stopping, since a shorter entry may still begin at a word
                // start: in "ax-ad", "x-ad" is refused but "ad" fits.
                if (position > 0 && is_word_char(text[position - 1]) && is_word_char(text[position])) continue;
                long entry = entry_[out];
                if (position < best_position || entry > best_entry) {
                    best_position = position;
                    best_entry = entry;
                    // The search continues after a hit, because a longer entry may start earlier
                    // or at the same place. With a hit at 5 and a longest entry of 12 bytes, it
                    // stops before byte 17.
                    limit = std::min(limit, best_position + max_length_);
                }
            }
        }
    }
    return best_entry;
}

long StringMatcher::find_at_start(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 2) return -1;
    long best_entry = -1;
    std::int32_t state = 0;
    for (std::size_t j = 0; j < n && j < max_length_; ++j) {
        // Uses child and not transition: a failure link would move the start of the match away
        // from position 0.
        state = child(state, byte_class_[static_cast<unsigned char>(text[j])]);
        if (state < 0) break;
        // The highest index wins whatever its length, so a short entry added later beats a longer
        // one.
        if (entry_[state] > best_entry && ends_at_boundary(text, j)) best_entry = entry_[state];
    }
    return best_entry;
}

}  // namespace kelp
