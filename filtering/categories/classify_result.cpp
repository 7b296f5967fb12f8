/*
 * Looks up a category's score by name and names the best category; an index outside the scores,
 * such as -1, gives an empty name.
 */
#include "filtering/categories/classify_result.h"

#include "foundation/text/strings.h"

namespace kelp {

const CategoryScore* ClassifyResult::find_score(std::string_view name) const {
    for (const CategoryScore& score : scores)
        if (equals_ignore_case(score.name, name)) return &score;
    return nullptr;
}

std::string ClassifyResult::best_category() const {
    if (best < 0 || static_cast<std::size_t>(best) >= scores.size()) return std::string();
    return scores[static_cast<std::size_t>(best)].name;
}

}  // namespace kelp
