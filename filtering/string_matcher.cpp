/*
 * Finds signatures in a text in one pass over a table of states. The constructor gives each used
 * byte a class, builds a trie of the entries and fills the gaps in its rows from the failure
 * states; the searches only read the finished table. find looks at the entries that end at each
 * byte, while find_at_start stays on the trie edges and gives up at the first failure.
 */
#include "filtering/string_matcher.h"

#include <deque>

namespace kelp {

namespace {

constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

}  // namespace

StringMatcher::StringMatcher(const std::vector<std::string>& entries) {
    // Byte classes of the folded bytes that the entries use.
    bool used[256] = {};
    for (const std::string& e : entries) {
        if (e.size() < 2) continue;
        for (char c : e) used[static_cast<unsigned char>(to_lower_char(c))] = true;
        if (e.size() > max_length_) max_length_ = e.size();
    }
    std::uint8_t folded_class[256] = {};
    // Class 0 is left to unused bytes, as width_ starts at 1. The entries "ad" and "Ads" give a, d
    // and s the classes 1, 2 and 3, and a width of 4. ASCII folding leaves at most 230 byte
    // values, so a class fits its 8 bits.
    for (int c = 0; c < 256; ++c)
        if (used[c]) folded_class[c] = static_cast<std::uint8_t>(width_++);
    for (int c = 0; c < 256; ++c)
        byte_class_[c] = folded_class[static_cast<unsigned char>(to_lower_char(static_cast<char>(c)))];

    auto add_state = [this](std::uint32_t depth) {
        next_.insert(next_.end(), width_, -1);
        depth_.push_back(depth);
        fail_.push_back(0);
        entry_.push_back(-1);
        output_.push_back(-1);
        return static_cast<std::int32_t>(depth_.size() - 1);
    };

    // The trie of the folded entries.
    add_state(0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        if (e.size() < 2) continue;
        std::int32_t state = 0;
        for (char c : e) {
            // An index, not a reference: add_state grows next_ and may move its storage.
            std::size_t slot = static_cast<std::size_t>(state) * width_ + byte_class_[static_cast<unsigned char>(c)];
            if (next_[slot] < 0) {
                std::int32_t child = add_state(depth_[state] + 1);
                next_[slot] = child;
            }
            state = next_[slot];
        }
        // Later entries win over earlier ones with the same folded text.
        entry_[state] = static_cast<std::int32_t>(i);
    }

    // Failure links in breadth-first order; missing transitions take the
    // failure state's, so the search makes one step per byte.
    std::deque<std::int32_t> queue;
    for (std::size_t c = 0; c < width_; ++c) {
        std::int32_t& child = next_[c];
        if (child < 0) {
            child = 0;
        } else {
            fail_[child] = 0;
            queue.push_back(child);
        }
    }
    // A failure state is less deep than the state itself, so its row and output are complete when
    // read here. With "she" and "he", the state of "she" fails to that of "he", and its output
    // chain reports both.
    while (!queue.empty()) {
        std::int32_t state = queue.front();
        queue.pop_front();
        std::int32_t failure = fail_[state];
        output_[state] = entry_[state] >= 0 ? state : output_[failure];
        for (std::size_t c = 0; c < width_; ++c) {
            std::size_t slot = static_cast<std::size_t>(state) * width_ + c;
            std::int32_t fallback = next_[static_cast<std::size_t>(failure) * width_ + c];
            if (next_[slot] < 0) {
                next_[slot] = fallback;
            } else {
                fail_[next_[slot]] = fallback;
                queue.push_back(next_[slot]);
            }
        }
    }
}

long StringMatcher::find(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 2 || max_length_ == 0) return -1;
    std::size_t best_position = kNoPosition;
    long best_entry = -1;
    std::int32_t state = 0;
    for (std::size_t j = 0; j < n; ++j) {
        state = step(state, text[j]);
        std::int32_t out = output_[state];
        if (out >= 0 && ends_at_boundary(text, j)) {
            // Entries ending here, longest (earliest start) first.
            for (; out >= 0; out = output_[fail_[out]]) {
                std::size_t position = j + 1 - depth_[out];
                if (position > best_position) break;
                // Skips this entry only: a shorter one ending here starts later and may stand at a
                // boundary. In "bd-ad" the entry "d-ad" fails at 1, after the letter b, but "-ad"
                // matches at 2.
                if (position > 0 && is_word_char(text[position - 1]) && is_word_char(text[position])) continue;
                long entry = entry_[out];
                // At the same position the higher number wins: with "/ad" as 0 and "/ad/x" as 1,
                // the text "/ad/x" first gives 0, then 1.
                if (position < best_position || entry > best_entry) {
                    best_position = position;
                    best_entry = entry;
                }
            }
        }
        // No entry that ends later can start at or before the best position.
        if (best_position != kNoPosition && j + 1 >= best_position + max_length_) break;
    }
    return best_entry;
}

long StringMatcher::find_at_start(std::string_view text) const {
    const std::size_t n = text.size();
    if (n < 2) return -1;
    long best_entry = -1;
    std::int32_t state = 0;
    for (std::size_t j = 0; j < n && j < max_length_; ++j) {
        std::int32_t child = step(state, text[j]);
        // Only trie edges continue a prefix; other transitions are failures.
        if (depth_[child] != depth_[state] + 1) break;
        state = child;
        if (entry_[state] > best_entry && ends_at_boundary(text, j)) best_entry = entry_[state];
    }
    return best_entry;
}

}  // namespace kelp
