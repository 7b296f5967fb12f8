// Host-name resolution under the one process-wide resolver lock, and the machine's own
// addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/ip_address.h"
#include "foundation/platform/critical_section.h"

namespace kelp {

// The lock under which every name lookup and every address-to-text conversion of the
// networking layer runs.
CriticalSection& resolver_lock();

// The IPv4 address of a name, in network byte order, in `address` (0 to start with).
// "*" and "0.0.0.0" give the any-address, a dotted address is taken as it is and
// "localhost" gives 127.0.0.1, all without a lookup; any other name is looked up and its
// first IPv4 address taken. Answers 0, or -1 with errno set to 65520 ("Unknown host")
// when the name does not resolve to an IPv4 address.
int resolve_host(std::uint32_t& address, std::string_view name);

// The address of `resolve_host`; 0.0.0.0 when the name does not resolve.
IpAddress resolve_address(std::string_view name);

// The machine's first own IPv4 address that others can reach it by: the first address of
// an interface that is up and not a loopback, else the first address of the host name;
// 0.0.0.0 when there is none.
IpAddress local_host_address();

// Every IPv4 address of the machine: those of its interfaces, then those of the host name
// that the interfaces did not list. True when the list is not empty.
bool local_addresses(std::vector<IpAddress>& addresses);

}  // namespace kelp
