// What one classification of a page text found: a score per category, the best category,
// and, when asked for, every category word seen with its place in the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// One category word found in the text.
struct WordHit {
    std::size_t offset = 0;
    // Of the word in the text, which a prefix word may match in part.
    std::size_t length = 0;
    // The category word, with "*" appended for a prefix word.
    std::string word;
    // 1 weak, 2 normal, 3 strong.
    int weight = 2;
};

struct CategoryScore {
    // Words are remembered by one of this many slots, so that a repeated word counts as
    // a repeat; two words with the same slot count as one.
    static constexpr std::uint32_t kSeenSlots = 223;

    std::string name;
    // Percent of the category's minimum score.
    int score = 0;
    // Sightings: normal words count one strong, strong words two.
    int strong = 0;
    int weak = 0;
    int repeat = 0;
    std::array<std::uint32_t, (kSeenSlots + 31) / 32> seen{};
    // Filled only when the classification records hits.
    std::vector<WordHit> hits;

    // Marks the slot; true when it was marked already.
    bool see(std::uint32_t slot) {
        std::uint32_t& word = seen[slot / 32];
        const std::uint32_t bit = std::uint32_t{1} << (slot % 32);
        const bool was = (word & bit) != 0;
        word |= bit;
        return was;
    }
};

struct ClassifyResult {
    // Index of the best category, -1 when none reached its minimum.
    int best = -1;
    // One per category, in the order of the category file.
    std::vector<CategoryScore> scores;

    // The score of the category with that name (ignoring case), or null.
    const CategoryScore* find_score(std::string_view name) const;
    // The best category's name; empty when there is none.
    std::string best_category() const;
};

}  // namespace kelp
