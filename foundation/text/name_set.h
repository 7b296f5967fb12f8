#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// A case-insensitive set of user (or category) names, telling to whom a
// setting applies. "*" stands for everybody; the empty name stands for
// requests without a user and is written "?".
class NameSet {
public:
    // Without split the text is one name. With split it is cut at every ',' and
    // ';' into trimmed pieces: "*" empties the set, sets the all flag and
    // ignores the pieces after it, "?" is the empty name, empty pieces are
    // skipped.
    void add(std::string_view text, bool split = false);

    // True for every name when the all flag is set, else whether the name is
    // in the set, ignoring case.
    bool contains(std::string_view name) const;

    // The names as written, in the order added, each preceded by the prefix
    // and separated by the separator; the empty name shows as "?" and the all
    // flag as "*". When the separator holds a line feed, a non-empty result
    // ends with one more separator.
    std::string join(std::string_view prefix, std::string_view separator) const;

    // Removes every name and clears the all flag.
    void clear();

    bool all() const { return all_; }
    // Neither a name nor the all flag.
    bool empty() const { return !all_ && names_.empty(); }
    const std::vector<std::string>& names() const { return names_; }

private:
    void add_name(std::string_view name);

    bool all_ = false;
    std::vector<std::string> names_;  // as written, in order
    std::set<std::string> lookup_;    // lower-cased
};

}  // namespace kelp
