/*
 * Checks byte-level text helpers: character classes, trimming, case-blind comparison and search,
 * lenient boolean parsing, key/value splitting, line reading and a small hash. Expected results
 * are mostly literals, but the last hash check recomputes the recurrence beside the call.
 * Splitting and line reading hand back results through arguments: split_key_value fills a key and
 * a value, while next_line advances a position that the caller keeps between calls. Both are also
 * checked for leaving the caller's strings alone when they return false.
 */
#include "foundation/text/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

TEST(CharacterClasses, HighBytesAreNeverLettersDigitsOrSpace) {
    // The counter is an int because an 8-bit char could not go past 0xFF to end the loop. Where
    // char is signed, the cast below gives -128 to -1, so negative inputs are covered too.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_FALSE(is_alpha(c) || is_digit(c) || is_alnum(c) || is_space(c)) << b;
        EXPECT_EQ(to_lower_char(c), c);
        EXPECT_EQ(to_upper_char(c), c);
    }
    EXPECT_FALSE(is_alpha('\xE9'));
    for (char c : std::string(" \t\r\n\v\f")) EXPECT_TRUE(is_space(c));
    EXPECT_FALSE(is_space('\0'));
    EXPECT_EQ(to_lower("MiXeD-42\xC9"), "mixed-42\xC9");
    EXPECT_EQ(to_upper("MiXeD-42\xE9"), "MIXED-42\xE9");
}

TEST(Trim, RemovesOnlyAsciiSpaceAtBothEnds) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim(" \v\f "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(IgnoreCase, ComparisonsAndSearches) {
    EXPECT_TRUE(equal_ignore_case_n("ABCx", "abcy", 3));
    EXPECT_FALSE(equal_ignore_case_n("ABCx", "abcy", 4));
    EXPECT_TRUE(equal_ignore_case_n("", "", 0));
    // The first string has two bytes, so asking for three must fail instead of treating the
    // missing byte as a match.
    EXPECT_FALSE(equal_ignore_case_n("ab", "abc", 3));
    // The explicit length 3 keeps the NUL inside the string. The next check differs only after
    // that NUL, so a comparison that stopped there would wrongly succeed.
    EXPECT_TRUE(equal_ignore_case_n(std::string("a\0b", 3), std::string("A\0B", 3), 3));
    EXPECT_FALSE(equal_ignore_case_n(std::string("a\0b", 3), std::string("A\0C", 3), 3));

    EXPECT_TRUE(equals_ignore_case("Content-Type", "content-TYPE"));
    EXPECT_FALSE(equals_ignore_case("Content-Type", "content-typ"));
    EXPECT_TRUE(starts_with_ignore_case("HTTP/1.1", "http/"));
    EXPECT_FALSE(starts_with_ignore_case("HT", "http"));

    // The text holds matches at 2 and 7. Starting at 3 skips the first, and starting at 8 leaves
    // just "bc", too short to match.
    EXPECT_EQ(find_ignore_case("xxAbCxxabc", 0, "abc"), 2u);
    EXPECT_EQ(find_ignore_case("xxAbCxxabc", 3, "abc"), 7u);
    EXPECT_EQ(find_ignore_case("xxAbCxxabc", 8, "abc"), npos);
    // An empty needle is found at the start position itself, provided that position lies inside
    // the text: 1 works for "ab", 5 does not.
    EXPECT_EQ(find_ignore_case("ab", 5, ""), npos);
    EXPECT_EQ(find_ignore_case("ab", 1, ""), 1u);
    EXPECT_TRUE(contains_ignore_case("<SCRIPT>", "script"));
    EXPECT_FALSE(contains_ignore_case("<SCRIPT>", "script", 2));

    EXPECT_TRUE(ends_with("file.GIF", ".GIF"));
    EXPECT_FALSE(ends_with("file.GIF", ".gif"));
    EXPECT_TRUE(contains("abcdef", "cde"));
    EXPECT_FALSE(contains("abcdef", "CDE"));
}

TEST(ParseBool, LenientReading) {
    struct Case {
        const char* text;
        bool default_value;
        bool expected;
    };
    // Unrecognised text such as "2", "x" or "yess" gives back the default, so "2" appears with
    // both defaults to show that the result follows it. Recognised words are paired with the
    // opposite default, so merely returning the default would fail.
    const Case cases[] = {
        {"  Yes  ", false, true}, {"T", false, true},     {"off", true, false},
        {"2", true, true},        {"2", false, false},    {"", true, true},
        {"", false, false},       {"TRUE", false, true},  {"On", false, true},
        {"no", true, false},      {"False", true, false}, {"0", true, false},
        {"1", false, true},       {"y", false, true},     {"N", true, false},
        {"f", true, false},       {"x", true, true},      {"yess", false, false},
        {"\t\r\n", true, true},   {"enabled", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_bool(c.text, c.default_value), c.expected)
            << '"' << c.text << "\" default " << c.default_value;
    }
    EXPECT_STREQ(bool_text(true), "true");
    EXPECT_STREQ(bool_text(false), "false");
}

TEST(SplitKeyValue, TrimsBothSidesAndLowerCasesTheKey) {
    std::string key, value;
    ASSERT_TRUE(split_key_value("  Max_Threads  =  25 ", key, value));
    EXPECT_EQ(key, "max_threads");
    EXPECT_EQ(value, "25");

    ASSERT_TRUE(split_key_value("Redirect = http://x/?a=b", key, value));
    EXPECT_EQ(key, "redirect");
    EXPECT_EQ(value, "http://x/?a=b");

    ASSERT_TRUE(split_key_value("=", key, value));
    EXPECT_EQ(key, "");
    EXPECT_EQ(value, "");

    // Both strings are preset so that a failed split can be seen to leave them unchanged.
    key = "kept";
    value = "kept";
    EXPECT_FALSE(split_key_value("no separator here", key, value));
    EXPECT_EQ(key, "kept");
    EXPECT_EQ(value, "kept");
}

std::vector<std::string> all_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) lines.push_back(line);
    // Ending exactly at the text's size shows that the loop stopped because the input was used up,
    // not part of the way through.
    EXPECT_EQ(position, text.size());
    return lines;
}

TEST(NextLine, EveryTerminatorEndsOneLine) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(all_lines("a\r\nb\rc"), (Lines{"a", "b", "c"}));
    EXPECT_EQ(all_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
    // "\r\n" counts as one terminator but "\n\r" as two, which is where the empty middle line
    // comes from.
    EXPECT_EQ(all_lines("a\n\rb"), (Lines{"a", "", "b"}));
    EXPECT_EQ(all_lines("\r\n"), (Lines{""}));
    EXPECT_EQ(all_lines(""), Lines{});

    // A position beyond the five-byte text must give false, not a read out of range.
    std::size_t position = 10;
    std::string line = "untouched";
    EXPECT_FALSE(next_line("short", position, line));
    EXPECT_EQ(line, "untouched");
}

TEST(StringHash, FiveTimesPlusSignedBytes) {
    EXPECT_EQ(string_hash(""), 0u);
    EXPECT_EQ(string_hash("a"), 97u);
    EXPECT_EQ(string_hash("ab"), 5u * 97u + 98u);
    // A byte of 0x80 or above adds a negative amount.
    EXPECT_EQ(string_hash("\xFF"), 0xFFFFFFFFu);
    // The byte 0x80 counts as -128, so the result is 485 - 128 = 357.
    EXPECT_EQ(string_hash("a\x80"), 5u * 97u - 128u);
    // Wraps modulo 2^32.
    std::uint32_t h = 0;
    const std::string longer(40, 'z');
    for (char c : longer) h = 5 * h + static_cast<std::uint32_t>(c);
    EXPECT_EQ(string_hash(longer), h);
}

}  // namespace
}  // namespace kelp
