// Whether the host a request names is one of the proxy's own names as written: its
// listening host, its pseudo domain, "localhost", a loopback address or one of the
// machine's own addresses in dotted form. Nothing is resolved, so a name that merely
// resolves to this machine is not the proxy's, and another site cannot make its pages
// the same origin as the administration pages.
#pragma once

#include <string_view>
#include <vector>

#include "foundation/net/ip_address.h"

namespace kelp {

struct ProxyNames {
    // The host of the listening address; "*" or empty when it listens everywhere.
    std::string_view listen_host;
    std::string_view pseudo_domain;
    const std::vector<IpAddress>* own_addresses = nullptr;
};

bool names_proxy_itself(std::string_view host, const ProxyNames& names);

// The dotted IPv4 address of the text, without a name lookup; false for anything else.
bool parse_dotted_address(std::string_view text, IpAddress& address);

}  // namespace kelp
