#include "engine/access/whitelist_lookup.h"

namespace kelp {

WhitelistLookup::~WhitelistLookup() = default;

bool WhitelistLookup::matches(const Url&, std::string_view) { return false; }

}  // namespace kelp
