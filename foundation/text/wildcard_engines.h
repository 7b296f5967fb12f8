#pragma once

// The two matchers behind wildcard_match, each giving its answers for the
// whole pattern and text. They are apart so that tests and the fuzz target
// can compare them; other code calls wildcard_match.

#include <cstddef>
#include <string_view>

namespace kelp::wildcard_engines {

// Longest pattern that match_states takes.
inline constexpr std::size_t kMaxStatePattern = 63;

// One pass over the text, carrying the set of pattern positions still alive
// as bits of one word: time bounded by the text length times the number of
// live positions. Longer patterns are handed to match_table.
bool match_states(std::string_view pattern, std::string_view text);

// A table over both lengths, filled from their ends: time bounded by the
// product of the lengths, memory twice the pattern length. Any pattern length.
bool match_table(std::string_view pattern, std::string_view text);

}  // namespace kelp::wildcard_engines
