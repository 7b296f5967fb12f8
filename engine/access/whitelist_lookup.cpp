/*
 * Answers false in the base class, while the derived class passes the question to the process-wide
 * whitelist.
 */
#include "engine/access/whitelist_lookup.h"

#include "filtering/scope/whitelist.h"

namespace kelp {

WhitelistLookup::~WhitelistLookup() = default;

bool WhitelistLookup::matches(const Url&, std::string_view) { return false; }

bool ProcessWhitelist::matches(const Url& url, std::string_view category) {
    return whitelist().matches(url, category);
}

}  // namespace kelp
