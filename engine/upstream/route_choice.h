// How an upstream stream chooses its route: the forwarding switch, and the upstream
// proxies that the proxy mappings offer for a destination, best rank first. Until the
// proxy manager answers here, every destination is reached directly.
#pragma once

#include <vector>

#include "foundation/net/host_port.h"
#include "foundation/platform/installed_service.h"
#include "foundation/url/url.h"

namespace kelp {

class RouteChoice {
public:
    virtual ~RouteChoice() = default;

    // Whether the forwarding switch is on; only then are the mappings asked.
    virtual bool forwarding_enabled() = 0;
    // Fills proxies with the upstream proxies of the first mapping that applies to url,
    // best rank first, and sets direct from that mapping (true when none applies).
    // True when at least one proxy is offered.
    virtual bool select(const Url& url, std::vector<HostPort>& proxies, bool& direct) = 0;
    // The outcome of a new connection to a proxy: +1 when it connected, -1 when not.
    virtual void report_result(const HostPort& proxy, int delta) = 0;
};

// No mapping for any destination, a direct connection always allowed.
class DirectRouteChoice : public RouteChoice {
public:
    bool forwarding_enabled() override { return true; }
    bool select(const Url& url, std::vector<HostPort>& proxies, bool& direct) override;
    void report_result(const HostPort&, int) override {}
};

// The process-wide route choice; a DirectRouteChoice until another one is installed.
inline RouteChoice& route_choice() {
    return InstalledService<RouteChoice, DirectRouteChoice>::get();
}

// Installs the process-wide route choice (not owned); null puts the direct one back. A
// route choice must be replaced before it is destroyed.
inline void set_route_choice(RouteChoice* routes) {
    InstalledService<RouteChoice, DirectRouteChoice>::install(routes);
}

}  // namespace kelp
