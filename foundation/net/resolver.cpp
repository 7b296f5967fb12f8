/*
 * Turns host names into IPv4 addresses and lists the addresses of this machine. resolve_host()
 * settles the any-address, dotted text and "localhost" itself and passes other names to look_up(),
 * which holds the resolver lock while the system library works. The machine's addresses come from
 * its interfaces and from a lookup of its own host name. resolve_host() answers in network byte
 * order, while IpAddress takes its number in host order, so htonl and ntohl stand where the two
 * meet.
 */
#include "foundation/net/resolver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/platform/error_text.h"

namespace kelp {

namespace {

constexpr std::size_t kHostNameSize = 256;
constexpr std::uint32_t kLoopbackNet = 0x7f000000;

bool is_loopback(IpAddress address) { return (address.to_uint32() >> 24) == (kLoopbackNet >> 24); }

// Every IPv4 address of a name, looked up under the resolver lock.
std::vector<IpAddress> look_up(const std::string& name) {
    std::vector<IpAddress> found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    ScopedLock hold(resolver_lock());
    addrinfo* answer = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0) return found;
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        IpAddress ip(ntohl(address->sin_addr.s_addr));
        if (std::find(found.begin(), found.end(), ip) == found.end()) found.push_back(ip);
    }
    ::freeaddrinfo(answer);
    return found;
}

std::vector<IpAddress> host_name_addresses() {
    char name[kHostNameSize] = {};
    // One byte less than the buffer is offered, so the zero at its end survives when the system
    // cuts a long name without ending it.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return look_up(name);
}

std::vector<IpAddress> interface_addresses() {
    std::vector<IpAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        IpAddress ip(ntohl(address->sin_addr.s_addr));
        if (std::find(found.begin(), found.end(), ip) == found.end()) found.push_back(ip);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

CriticalSection& resolver_lock() {
    // Never destroyed, so that lookups from static destructors stay safe.
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

int resolve_host(std::uint32_t& address, std::string_view name) {
    address = 0;
    if (name == "*" || name == "0.0.0.0") return 0;
    const std::string text(name);
    in_addr dotted{};
    if (::inet_aton(text.c_str(), &dotted) != 0) {
        address = dotted.s_addr;
        return 0;
    }
    if (name == "localhost") {
        address = htonl(INADDR_LOOPBACK);
        return 0;
    }
    std::vector<IpAddress> found = look_up(text);
    if (found.empty()) {
        errno = kErrorUnknownHost;
        return -1;
    }
    address = htonl(found.front().to_uint32());
    return 0;
}

IpAddress resolve_address(std::string_view name) {
    std::uint32_t address = 0;
    if (resolve_host(address, name) != 0) return IpAddress();
    return IpAddress(ntohl(address));
}

IpAddress local_host_address() {
    for (IpAddress address : interface_addresses())
        if (!is_loopback(address)) return address;
    // Reached only when the interfaces offer no address beyond loopback; the host name's first
    // address is then taken even if it is a loopback one.
    std::vector<IpAddress> named = host_name_addresses();
    return named.empty() ? IpAddress() : named.front();
}

bool local_addresses(std::vector<IpAddress>& addresses) {
    addresses = interface_addresses();
    for (IpAddress address : host_name_addresses())
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    return !addresses.empty();
}

}  // namespace kelp
