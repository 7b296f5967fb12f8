#include "engine/upstream/proxy_entry.h"

#include <algorithm>

namespace kelp {

void ProxyEntry::apply_result(int delta) {
    if (delta <= 0) {
        rank /= 2;
        return;
    }
    // A hand-edited state file may hold any rank; the sum is taken wide so that it never wraps.
    rank = static_cast<int>(std::min<long long>(static_cast<long long>(rank) + delta, kHighestRank));
}

}  // namespace kelp
