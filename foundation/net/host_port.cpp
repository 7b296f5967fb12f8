/*
 * Converts between "host:port" text, the HostPort value and the IPv4 sockaddr_in that socket calls
 * use. Text is split without checking that the host exists; the name is resolved in to_sockaddr(),
 * so that is where an unknown host shows. The way back, from_sockaddr(), writes dotted numbers and
 * looks up no name.
 */
#include "foundation/net/host_port.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <climits>

#include "foundation/net/ip_address.h"
#include "foundation/net/resolver.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The decimal number at the start of the text, read like atoi (leading white space and a
// sign allowed; 0 when there are no digits), held to the range of int.
int leading_decimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    // The check after each digit keeps value far inside the range of long long, however many
    // digits follow. "99999999999" stops at its tenth digit and gives 2147483647.
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

HostPort::HostPort(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        host = std::string(text);
        return;
    }
    host = std::string(text.substr(0, colon));
    port = leading_decimal(text.substr(colon + 1));
}

std::string HostPort::to_string() const { return host + ":" + std::to_string(port); }

int HostPort::to_sockaddr(sockaddr_in& address) const {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::uint32_t ip = 0;
    if (resolve_host(ip, host) != 0) return -1;
    // resolve_host already answers in network byte order, so no htonl belongs here.
    address.sin_addr.s_addr = ip;
    return 0;
}

void HostPort::from_sockaddr(const sockaddr_in& address) {
    ScopedLock hold(resolver_lock());
    host = IpAddress(ntohl(address.sin_addr.s_addr)).to_text();
    port = ntohs(address.sin_port);
}

HostPort peer_address_of(int descriptor) {
    HostPort peer;
    // sockaddr_storage has room for any address family, so the family can be tested before the
    // bytes are read as a sockaddr_in.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        storage.ss_family != AF_INET)
        return peer;
    peer.from_sockaddr(*reinterpret_cast<const sockaddr_in*>(&storage));
    return peer;
}

}  // namespace kelp
