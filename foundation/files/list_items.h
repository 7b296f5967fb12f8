// Lists written inside one settings value.
#pragma once

#include <string_view>
#include <vector>

namespace kelp {

// The pieces between any of the separator bytes, as written (not trimmed), in order;
// n separators give n + 1 pieces, so an empty text is one empty piece.
std::vector<std::string_view> split_list(std::string_view text, std::string_view separators);

}  // namespace kelp
