/*
 * Exclusion wins: including "a;b" and excluding "b" accepts only "a", and with both sets empty
 * every name passes.
 */
#include "engine/traffic/name_filter.h"

namespace kelp {

void NameFilter::set(std::string_view include_list, std::string_view exclude_list) {
    include_.clear();
    exclude_.clear();
    include_.add(include_list, true);
    exclude_.add(exclude_list, true);
}

bool NameFilter::accepts(std::string_view name) const {
    if (!include_.empty() && !include_.contains(name)) return false;
    return !exclude_.contains(name);
}

}  // namespace kelp
