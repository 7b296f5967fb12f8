/*
 * Empties the caller's proxy list and allows the direct route instead.
 */
#include "engine/upstream/route_choice.h"

namespace kelp {

bool DirectRouteChoice::select(const Url&, std::vector<HostPort>& proxies, bool& direct) {
    proxies.clear();
    direct = true;
    return false;
}

}  // namespace kelp
