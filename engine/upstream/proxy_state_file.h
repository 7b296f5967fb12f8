// The proxy state file "proxies" in the data directory, which keeps the ranks of the
// upstream proxies from one run to the next: for each proxy the lines "address = host:port"
// and "rank = N", then an empty line.
#pragma once

#include <string>
#include <vector>

#include "engine/upstream/proxy_entry.h"
#include "foundation/net/host_port.h"
#include "foundation/streams/stream.h"

namespace kelp {

inline constexpr const char* kProxyStateFileName = "proxies";

struct ProxyRankRecord {
    HostPort address;
    int rank = ProxyEntry::kInitialRank;
};

// The records of the stream, in file order. A record counts only when an empty line
// ends it and it named an address; the rank is read as written (decimal, 0x hexadecimal
// or 0 octal), without a limit.
std::vector<ProxyRankRecord> read_proxy_state(Stream& in);
// The same from a file; false, with no records, when it cannot be opened.
bool read_proxy_state_file(const std::string& path, std::vector<ProxyRankRecord>& records);

// Writes the record of every entry, in table order, with CR LF line ends.
bool write_proxy_state(Stream& out, const std::vector<ProxyEntry>& entries);
// Rewrites the file whole through a fresh file renamed over it; false when that failed
// (the old file is then left as it was).
bool write_proxy_state_file(const std::string& path, const std::vector<ProxyEntry>& entries);

}  // namespace kelp
