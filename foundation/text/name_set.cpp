/*
 * Keeps each added name twice, as written in names_ for listing and lower-cased in lookup_ for
 * tests, so the two have to change together. The all_ flag overrides both: contains then accepts
 * every name and join writes a single "*".
 */
#include "foundation/text/name_set.h"

#include "foundation/text/strings.h"

namespace kelp {

void NameSet::add_name(std::string_view name) {
    // A repeated name is listed again here but held only once in lookup_.
    names_.emplace_back(name);
    lookup_.insert(to_lower(name));
}

void NameSet::add(std::string_view text, bool split) {
    if (!split) {
        add_name(text);
        return;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string piece = trim(text.substr(start, end - start));
        if (piece == "*") {
            // This also resets all_, so the flag has to be set afterwards.
            clear();
            all_ = true;
            return;
        }
        if (piece == "?")
            add_name("");
        else if (!piece.empty())
            add_name(piece);
        // After the last piece end is the text's size, so start passes it and the loop stops.
        start = end + 1;
    }
}

bool NameSet::contains(std::string_view name) const {
    return all_ || lookup_.count(to_lower(name)) != 0;
}

std::string NameSet::join(std::string_view prefix, std::string_view separator) const {
    std::string result;
    bool first = true;
    auto append = [&](std::string_view name) {
        if (!first) result += separator;
        first = false;
        result += prefix;
        result += name.empty() ? std::string_view("?") : name;
    };
    if (all_) {
        // Written back as "*", so that reading the list again keeps its meaning.
        append("*");
    } else {
        for (const auto& name : names_) append(name);
    }
    if (!result.empty() && separator.find('\n') != std::string_view::npos) result += separator;
    return result;
}

void NameSet::clear() {
    all_ = false;
    names_.clear();
    lookup_.clear();
}

}  // namespace kelp
