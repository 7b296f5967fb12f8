/*
 * Cuts a text at every separator byte. The pieces are views into the caller's text, which must
 * outlive them. "a,b," split at "," gives "a", "b" and an empty piece.
 */
#include "foundation/files/list_items.h"

namespace kelp {

std::vector<std::string_view> split_list(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace kelp
