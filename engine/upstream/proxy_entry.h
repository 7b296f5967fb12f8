// One upstream proxy that the proxy mappings name, with its rank: a mapping offers its
// proxies best rank first. A proxy that fails to take a connection loses half its rank,
// one that takes it gains a point, up to a ceiling.
#pragma once

#include "foundation/net/host_port.h"

namespace kelp {

struct ProxyEntry {
    static constexpr int kInitialRank = 20;
    static constexpr int kHighestRank = 100;

    HostPort address;
    int rank = kInitialRank;
    // The address is this proxy's own listening address: a request sent there would come
    // back to the proxy, so the entry is never offered.
    bool own_address = false;

    ProxyEntry() = default;
    explicit ProxyEntry(HostPort where) : address(std::move(where)) {}

    // A connection result: delta 0 or below halves the rank (20, 10, 5, 2, 1, 0, 0 ...),
    // above 0 adds delta and holds the sum at kHighestRank.
    void apply_result(int delta);
};

}  // namespace kelp
