/*
 * Answers category questions through one atomic pointer; while it is null, callers get a shared
 * default object instead.
 */
#include "filtering/scope/category_lookup.h"

#include <atomic>

namespace kelp {

namespace {

NoCategoryLookup& no_category_lookup() {
    static NoCategoryLookup lookup;
    return lookup;
}

std::atomic<CategoryLookup*> installed_lookup{nullptr};

}  // namespace

std::string NoCategoryLookup::category_of_host(std::string_view) { return std::string(); }

CategoryLookup& category_lookup() {
    // Pairs with the release store in set_category_lookup: a thread that sees the new pointer also
    // sees the object as it was built before installing.
    CategoryLookup* lookup = installed_lookup.load(std::memory_order_acquire);
    return lookup ? *lookup : no_category_lookup();
}

void set_category_lookup(CategoryLookup* lookup) { installed_lookup.store(lookup, std::memory_order_release); }

}  // namespace kelp
