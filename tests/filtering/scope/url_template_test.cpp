/*
 * Checks how a template text is split into a host pattern and a path pattern, and which URLs the
 * pair then accepts. Two tables drive this: the first also writes the template out and parses the
 * result again, the second builds a template and a Url for each row and compares one answer. The
 * last test feeds patterns with many stars to long inputs, where the time taken matters as much as
 * the answer. Rows share nothing, so a new case can go anywhere in its table.
 */
#include "filtering/scope/url_template.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

// The wildcard column speaks of the host alone. The text "*" is stored as an empty host, which
// accepts any host, and so counts as having no wildcard; the same holds for "/banner/", although
// it is written back with a star in front.
struct ParseCase {
    const char* text;
    const char* host;
    const char* path;
    bool wildcard;
    const char* written;
};

TEST(UrlTemplate, TextGivesHostAndPathPatterns) {
    const ParseCase cases[] = {
        {"*", "", "", false, "*"},
        {"example.com", "example.com", "", false, "example.com"},
        {"example.com/", "example.com", "", false, "example.com"},
        {"Example.COM/Ads/", "example.com", "/ads/", false, "example.com/ads/"},
        {"*.example.com/ads", "*.example.com", "/ads", true, "*.example.com/ads"},
        {"/banner/", "", "/banner/", false, "*/banner/"},
        {"*/banner", "", "/banner", false, "*/banner"},
        {"shop.example.*", "shop.example.*", "", true, "shop.example.*"},
        // Scheme, port, credentials, params, query and fragment are dropped.
        {"http://example.com:8080/a?x=1", "example.com", "/a", false, "example.com/a"},
        {"user:pw@example.com/a;p=1#top", "example.com", "/a", false, "example.com/a"},
        {"//example.com/A%20B", "example.com", "/a b", false, "example.com/a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlTemplate t(c.text);
        EXPECT_EQ(t.host_pattern(), c.host);
        EXPECT_EQ(t.path_pattern(), c.path);
        EXPECT_EQ(t.wildcard(), c.wildcard);
        EXPECT_EQ(t.to_text(), c.written);
        // What is written reads back as the same template.
        const UrlTemplate again(t.to_text());
        // The patterns are compared with the table and not with the input text, which may be
        // spelled differently: "example.com/" is written as "example.com".
        EXPECT_EQ(again.host_pattern(), c.host);
        EXPECT_EQ(again.path_pattern(), c.path);
    }
}

struct MatchCase {
    const char* pattern;
    const char* url;
    bool match;
};

TEST(UrlTemplate, MatchesHostsAndPaths) {
    const MatchCase cases[] = {
        {"*", "http://anything.org/any/path", true},
        {"*", "http://x/", true},
        // A plain host is a domain suffix at a label boundary.
        {"example.com", "http://example.com/", true},
        {"example.com", "http://shop.example.com/x", true},
        {"example.com", "http://a.b.example.com/x", true},
        {"example.com", "http://badexample.com/", false},
        {"example.com", "http://example.com.evil.org/", false},
        {"example.com", "http://example.org/", false},
        {".example.com", "http://shop.example.com/", true},
        {".example.com", "http://example.com/", false},
        // Wildcard hosts.
        {"*.example.com", "http://a.example.com/", true},
        {"*.example.com", "http://example.com/", false},
        {"shop.example.*", "http://shop.example.org/", true},
        {"shop.example.*", "http://shop.example/", false},
        {"ads*.example.com", "http://ads7.example.com/", true},
        {"ads*.example.com", "http://www.ads7.example.com/", false},
        // Paths: lower-cased before the test, a directory name covers what is below it.
        {"*.example.com/ads", "http://a.example.com/ads/x.gif", true},
        {"*.example.com/ads", "http://a.example.com/ADS", true},
        {"*.example.com/ads", "http://a.example.com/adsx", false},
        {"*.example.com/ads", "http://b.other.com/ads", false},
        {"/banner/", "http://any.host/banner/top.gif", true},
        {"/banner/", "http://any.host/Banner/", true},
        {"/banner/", "http://any.host/banners/top.gif", false},
        {"/banner/", "http://any.host/", false},
        {"example.com/*.gif", "http://www.example.com/img/a.GIF", true},
        {"example.com/*.gif", "http://www.example.com/img/a.png", false},
        {"EXAMPLE.com/Img", "http://example.com/img/a.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.url);
        EXPECT_EQ(UrlTemplate(c.pattern).matches(Url(c.url)), c.match);
    }
}

// A host pattern full of stars against a long host that almost matches: matching
// stays linear in the pattern times the host, where backtracking would not end.
TEST(UrlTemplate, HostilePatternEndsQuickly) {
    // The pattern comes to 74 characters, 60 from the loop and 14 from the tail, and the first
    // host to 4012. Their product is about 300,000 steps, while the ways to place thirty 'a's
    // among 4000 are beyond trying.
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "*b.example.com";
    const UrlTemplate t(pattern);
    ASSERT_TRUE(t.wildcard());
    const std::string host(4000, 'a');
    // No 'b' stands before ".example.com" here, so the mismatch shows only at the tail. The next
    // host differs by that one letter and matches, which rules out a refusal by length.
    EXPECT_FALSE(t.matches(Url("http://" + host + ".example.com/")));
    EXPECT_TRUE(t.matches(Url("http://" + host + "b.example.com/")));

    std::string path_pattern = "/";
    for (int i = 0; i < 30; ++i) path_pattern += "*a";
    path_pattern += "*b";
    // The long run of letters serves as a path this time, and the path pattern has to meet the
    // same bound.
    EXPECT_FALSE(UrlTemplate(path_pattern).matches(Url("http://h/" + host + "c")));
}

}  // namespace
}  // namespace kelp
