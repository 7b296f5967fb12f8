#include "foundation/text/wildcard.h"
#include "foundation/text/wildcard_engines.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

struct WildcardCase {
    const char* pattern;
    const char* text;
    bool match;
};

TEST(WildcardMatch, Table) {
    const WildcardCase cases[] = {
        // '*' runs
        {"*.gif", "a.gif", true},
        {"*.gif", ".gif", true},
        {"*.gif", "a.gif.x", false},
        {"*.gif", "a.gif/x", true},  // the pattern's end meets '/'
        {"a*b", "a", false},         // more pattern after '*' needs a byte of text
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbx", false},
        {"a*b", "axbxb", true},
        {"a*", "a", true},
        {"a*", "abc/def", true},     // a final '*' takes '/' too
        {"*", "", true},
        {"**", "", false},
        {"**", "a", true},
        {"a**b", "ab", true},        // a run of '*' may match nothing at all
        {"**b", "b", true},
        {"a**b", "a", false},
        {"a*/", "a", false},         // no byte left for the '/' after '*'
        {"a*/", "ax", false},
        {"a*/", "ax/", true},
        {"*/", "x/y", true},
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "www.example.com.evil", false},
        {"www.*.com", "www.a.b.com", true},
        {"/ads/*/img", "/ads/x/img/banner.gif", true},
        {"/ads/*/img", "/ads/x/imgs", false},
        // '/' and the directory rule
        {"ab", "ab/cd", true},
        {"ab", "abc", false},
        {"ab", "ab", true},
        {"ab/", "ab", true},
        {"ab/", "ab/cd", true},
        {"ab/", "abc", false},
        {"ab/c", "ab", true},
        {"ab/c", "ab/", false},
        {"ab/c", "ab/c", true},
        {"ab/c", "ab/cd", false},
        {"ab/c", "ab/c/d", true},
        {"/", "", true},
        {"/", "/anything", true},
        {"", "", true},
        {"", "/x", true},
        {"", "x", false},
        {"abc", "ab", false},
        // case matters
        {"A", "a", false},
        {"a", "A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << "pattern " << c.pattern << " text " << c.text;
        EXPECT_EQ(wildcard_engines::match_states(c.pattern, c.text), c.match) << "states: " << c.pattern << " " << c.text;
        EXPECT_EQ(wildcard_engines::match_table(c.pattern, c.text), c.match) << "table: " << c.pattern << " " << c.text;
    }
}

TEST(WildcardMatch, BytesAboveAsciiAndNul) {
    EXPECT_TRUE(wildcard_match("*\xE9", "caf\xE9"));
    EXPECT_FALSE(wildcard_match("*\xE9", "cafe"));
    EXPECT_TRUE(wildcard_match(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(wildcard_match(std::string("a\0b", 3), "a"));
}

// Patterns with many '*' against long texts that almost match: a matcher that
// retries every split of the text would not finish these.
TEST(WildcardMatch, PathologicalPatternsFinish) {
    const std::string as(5000, 'a');
    std::string stars;
    for (int i = 0; i < 30; ++i) stars += "*a";
    EXPECT_FALSE(wildcard_match(stars + "b", as));
    EXPECT_TRUE(wildcard_match(stars + "b", as + "b"));
    EXPECT_TRUE(wildcard_match(stars, as));

    // A long URL against a path pattern with many stars and slashes.
    std::string url;
    for (int i = 0; i < 400; ++i) url += "/aa";
    EXPECT_FALSE(wildcard_match("/*a*a*a*a*a*a*a*a*a*a*a*a*x", url));
    EXPECT_TRUE(wildcard_match("/*a*a*a*a*a*a*a*a*a*a*a*a", url));

    // Patterns longer than the state engine takes.
    std::string long_pattern;
    for (int i = 0; i < 200; ++i) long_pattern += "*a";
    EXPECT_FALSE(wildcard_match(long_pattern + "c", std::string(3000, 'a')));
    EXPECT_TRUE(wildcard_match(long_pattern, std::string(400, 'a')));
    EXPECT_FALSE(wildcard_match(long_pattern, std::string(199, 'a')));
}

}  // namespace
}  // namespace kelp
