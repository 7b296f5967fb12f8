// Host-name rules: dotted quads, base domains and domain suffixes.
#include <gtest/gtest.h>

#include <string>

#include "foundation/url/host_name.h"

using namespace kelp;

TEST(HostName, DottedQuad) {
    EXPECT_TRUE(is_dotted_quad("10.0.0.1"));
    EXPECT_TRUE(is_dotted_quad("255.255.255.255"));
    // Leading zeros are accepted and the part still counts as a number up to 255.
    EXPECT_TRUE(is_dotted_quad("010.1.1.1"));
    EXPECT_FALSE(is_dotted_quad("256.0.0.1"));
    EXPECT_FALSE(is_dotted_quad("1.2.3"));
    EXPECT_FALSE(is_dotted_quad("1.2.3.4."));
    EXPECT_FALSE(is_dotted_quad("1..2.3"));
    EXPECT_FALSE(is_dotted_quad("1.2.3.4x"));
    EXPECT_FALSE(is_dotted_quad("1.2.3.4.5"));
    EXPECT_FALSE(is_dotted_quad(""));
}

TEST(HostName, BaseDomainTable) {
    // Names under endings such as co.uk, on.ca and com.au keep three labels, while example.com
    // keeps two. An address, a single label and an empty host come back whole, so callers get a
    // result for these too.
    const struct {
        std::string host;
        std::string base;
    } cases[] = {
        {"shop.example.com", "example.com"},
        {"a.b.example.co.uk", "example.co.uk"},
        {"x.example.on.ca", "example.on.ca"},
        {"x.example.com.au", "example.com.au"},
        {"example.co.uk", "example.co.uk"},
        {"example.com", "example.com"},
        {"a.b.c.example.org", "example.org"},
        {"10.0.0.1", "10.0.0.1"},
        {"localhost", "localhost"},
        {".example.com", ".example.com"},  // index 0 is never examined
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base_domain(c.host), c.base) << c.host;
    // The function gives an index into the host: "shop." takes five bytes, so the base starts at
    // 5.
    EXPECT_EQ(base_domain_start("shop.example.com"), 5u);
}

TEST(HostName, SameBaseDomain) {
    EXPECT_TRUE(same_base_domain("shop.example.com", "img.example.com"));
    EXPECT_TRUE(same_base_domain("example.com", "www.example.com"));
    EXPECT_FALSE(same_base_domain("example.com", "example.net"));
    // Both hosts end in co.uk, but that ending is not a base domain of its own, so the label
    // before it decides.
    EXPECT_FALSE(same_base_domain("a.example.co.uk", "b.other.co.uk"));
    EXPECT_TRUE(same_base_domain("", ""));
}

TEST(HostName, DomainSuffixMatch) {
    EXPECT_TRUE(domain_suffix_match("example.com", "shop.example.com"));
    EXPECT_TRUE(domain_suffix_match("example.com", "example.com"));
    // The suffix must begin at a label boundary; a plain test of the ending would accept this
    // host.
    EXPECT_FALSE(domain_suffix_match("example.com", "badexample.com"));
    EXPECT_TRUE(domain_suffix_match(".example.com", "shop.example.com"));
    // A leading dot in the suffix demands a label before it, so the bare domain no longer matches.
    EXPECT_FALSE(domain_suffix_match(".example.com", "example.com"));
    EXPECT_FALSE(domain_suffix_match("example.com", "com"));
    EXPECT_FALSE(domain_suffix_match("example.com", "Shop.Example.COM"));  // bytes compared exactly
}
