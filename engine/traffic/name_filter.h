// A selection of names (users, categories) by an include and an exclude set: a name passes
// when the include set is empty or holds it, and the exclude set does not.
#pragma once

#include <string_view>

#include "foundation/text/name_set.h"

namespace kelp {

class NameFilter {
public:
    // Replaces both sets by the names of the lists, cut at ',' and ';': "*" stands for
    // every name, "?" for the empty one.
    void set(std::string_view include_list, std::string_view exclude_list);

    // False when the include set is active (its all flag, or a name) and lacks the name,
    // or when the exclude set holds it; names compare ignoring case.
    bool accepts(std::string_view name) const;

    NameSet& include() { return include_; }
    NameSet& exclude() { return exclude_; }

private:
    NameSet include_;
    NameSet exclude_;
};

}  // namespace kelp
