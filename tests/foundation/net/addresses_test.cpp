// Host and port texts, name resolution without the resolver, address ranges.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/net/host_port.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/resolver.h"
#include "foundation/platform/error_text.h"

namespace kelp {
namespace {

// Everything before the first colon is the host, and the port is read as a decimal number up to
// the first character that doesn't fit. So "a:1:2" gives port 1, "080" gives 80 rather than an
// octal value, and no digits at all gives 0. A minus sign is kept, and a number too large for an
// int stops at 2147483647.
TEST(HostPort, SplitsAtTheFirstColon) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"proxy:3128", "proxy", 3128}, {"proxy", "proxy", 0}, {":80", "", 80},
        {"host:abc", "host", 0},       {"host:80x", "host", 80}, {"host:080", "host", 80},
        {"a:1:2", "a", 1},             {"", "", 0},              {"h:-5", "h", -5},
        {"h:99999999999", "h", 2147483647},
    };
    for (const Case& c : cases) {
        HostPort value(c.text);
        EXPECT_EQ(value.host, c.host) << c.text;
        EXPECT_EQ(value.port, c.port) << c.text;
    }
}

TEST(HostPort, WritesTheWholeHostAndComparesExactly) {
    // 300 characters is longer than a DNS name may be, so a fixed-size buffer for names would show
    // up here as a cut text.
    const std::string long_host(300, 'h');
    EXPECT_EQ(HostPort(long_host, 8080).to_string(), long_host + ":8080");
    EXPECT_EQ(HostPort("proxy:3128"), HostPort("proxy", 3128));
    // Host names compare with their case, although DNS itself ignores it.
    EXPECT_FALSE(HostPort("Proxy:3128") == HostPort("proxy", 3128));
    EXPECT_FALSE(HostPort("proxy:3129") == HostPort("proxy", 3128));

    sockaddr_in address{};
    ASSERT_EQ(HostPort("10.1.2.3:443").to_sockaddr(address), 0);
    EXPECT_EQ(ntohs(address.sin_port), 443);
    HostPort back;
    back.from_sockaddr(address);
    EXPECT_EQ(back.to_string(), "10.1.2.3:443");
}

TEST(ResolveHost, SpecialNamesNeedNoLookup) {
    struct Case {
        const char* name;
        const char* address;
    };
    const Case cases[] = {{"*", "0.0.0.0"}, {"0.0.0.0", "0.0.0.0"}, {"10.1.2.3", "10.1.2.3"},
                          {"localhost", "127.0.0.1"}, {"255.255.255.255", "255.255.255.255"}};
    for (const Case& c : cases) {
        std::uint32_t address = 1;
        EXPECT_EQ(resolve_host(address, c.name), 0) << c.name;
        // resolve_host stores the address in network byte order while IpAddress takes a number in
        // host order, hence the ntohl.
        EXPECT_EQ(IpAddress(ntohl(address)).to_text(), c.address) << c.name;
    }
}

TEST(ResolveHost, ANameThatDoesNotResolveIsAnUnknownHost) {
    // The top-level name .invalid is reserved and doesn't resolve. A failed lookup must overwrite
    // the 1 with 0 as well as set errno, while resolve_address reports the same failure as a
    // default IpAddress.
    std::uint32_t address = 1;
    errno = 0;
    EXPECT_EQ(resolve_host(address, "no-such-host.invalid"), -1);
    EXPECT_EQ(errno, kErrorUnknownHost);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(resolve_address("no-such-host.invalid"), IpAddress());
    EXPECT_EQ(win32_error_text(kErrorUnknownHost), "Unknown host");
}

TEST(LocalAddresses, ComeFromTheInterfaces) {
    std::vector<IpAddress> addresses;
    ASSERT_TRUE(local_addresses(addresses));
    // The loopback interface is always there.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), IpAddress(0x7f000001)), addresses.end());
    IpAddress own = local_host_address();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), own), addresses.end()) << own.to_text();
}

TEST(IpAddress, NumbersFollowAddressOrder) {
    IpAddress address;
    address.set_uint32(0x0a010203);
    EXPECT_EQ(address.to_text(), "10.1.2.3");
    EXPECT_EQ(address.bytes()[0], 10);
    EXPECT_EQ(address.to_uint32(), 0x0a010203u);
    address.assign_host("192.168.0.1");
    EXPECT_EQ(address.to_uint32(), 0xc0a80001u);
    address.assign_host("no-such-host.invalid");
    EXPECT_EQ(address.to_text(), "0.0.0.0");
}

TEST(IpRange, ParsesEveryForm) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.0", "192.168.1.255"},
        {"192.168.1.77/24", "192.168.1.0", "192.168.1.255"},
        {"10.0.0.0/255.0.0.0", "10.0.0.0", "10.255.255.255"},
        {"10.0.0.5-10.0.0.9", "10.0.0.5", "10.0.0.9"},
        {"10.0.0.7/32", "10.0.0.7", "10.0.0.7"},
        // A prefix of 0 covers every address, so "deny 0.0.0.0/0" denies everyone.
        {"10.0.0.7/0", "0.0.0.0", "255.255.255.255"},
        {"0.0.0.0/0", "0.0.0.0", "255.255.255.255"},
        {"10.0.0.7/1", "0.0.0.0", "127.255.255.255"},
        {"10.0.0.7", "10.0.0.7", "10.0.0.7"},
        {"localhost", "127.0.0.1", "127.0.0.1"},
        {"localhost-10.0.0.1", "127.0.0.1", "10.0.0.1"},
        {"no-such-host.invalid", "0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        IpRange range;
        EXPECT_TRUE(range.parse(c.text)) << c.text;
        EXPECT_EQ(range.from().to_text(), c.from) << c.text;
        EXPECT_EQ(range.to().to_text(), c.to) << c.text;
    }
}

TEST(IpRange, RefusesAPrefixOutsideTheAddressBits) {
    for (const char* text : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/100"}) {
        // Ends that differ from a default range make it visible that a refused text changes
        // neither of them.
        IpRange range(IpAddress(1), IpAddress(2));
        EXPECT_FALSE(range.parse(text)) << text;
        EXPECT_EQ(range.from(), IpAddress(1)) << "unchanged: " << text;
        EXPECT_EQ(range.to(), IpAddress(2)) << "unchanged: " << text;
    }
}

TEST(IpRange, ContainsItsEndsAndWhatLiesBetween) {
    IpRange range;
    ASSERT_TRUE(range.parse("10.0.0.5-10.0.0.9"));
    EXPECT_TRUE(range.contains(IpAddress(0x0a000005)));
    EXPECT_TRUE(range.contains(IpAddress(0x0a000009)));
    EXPECT_FALSE(range.contains(IpAddress(0x0a000004)));
    EXPECT_FALSE(range.contains(IpAddress(0x0a00000a)));
    IpRange reversed;
    ASSERT_TRUE(reversed.parse("10.0.0.9-10.0.0.5"));
    EXPECT_FALSE(reversed.contains(IpAddress(0x0a000007)));
}

}  // namespace
}  // namespace kelp
