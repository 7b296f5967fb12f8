// A host name and port: every listening address, upstream server and proxy.
#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>

namespace kelp {

struct HostPort {
    int port = 0;
    std::string host;

    HostPort() = default;
    HostPort(std::string host_name, int port_number) : port(port_number), host(std::move(host_name)) {}
    // Splits at the first ':': the host before it and the decimal port after it (leading
    // digits only, 0 when there are none); without ':' the whole text is the host and the
    // port 0.
    explicit HostPort(std::string_view text);

    // "host:port", whatever the host's length.
    std::string to_string() const;
    // An IPv4 socket address with the host resolved by `resolve_host`; 0, or -1 with errno
    // set to 65520 when the host does not resolve.
    int to_sockaddr(sockaddr_in& address) const;
    // The dotted text of the address and its port.
    void from_sockaddr(const sockaddr_in& address);

    // Equal ports and byte-for-byte equal hosts.
    bool operator==(const HostPort&) const = default;
};

// The peer of a connected descriptor; port 0 and an empty host when it has none or the
// peer is not IPv4.
HostPort peer_address_of(int descriptor);

}  // namespace kelp
