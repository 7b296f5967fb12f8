/*
 * Checks the conversions between text and numbers. Parsing skips leading white space, reads as far
 * as the text makes sense and ignores the rest; values out of range stop at the nearest limit. The
 * default is returned only for empty text, while text without a number gives 0. Formatting is
 * checked for plain, hexadecimal, floating-point and grouped output.
 */
#include "foundation/text/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace kelp {
namespace {

TEST(ParseInt, DecimalHexAndOctalLikeStrtol) {
    struct Case {
        const char* text;
        int expected;
    };
    // A leading 0 selects octal, so "08" stops at the 8 and gives 0. "0x" without a hex digit
    // gives just its 0, and in "- 5" the blank after the sign ends the number before it starts.
    const Case cases[] = {
        {"0x1F", 31},       {"0X1f", 31},         {"017", 15},        {"12abc", 12},
        {"abc", 0},         {"  -42", -42},       {"+7", 7},          {"\t 25 ", 25},
        {"0", 0},           {"08", 0},            {"0x", 0},          {"0xg", 0},
        {"-0x10", -16},     {"- 5", 0},           {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        // Clamped to the 32-bit range rather than wrapped.
        {"4294967297", INT_MAX},                  {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},                 {"99999999999999999999999", INT_MAX},
        {"0x100000001", INT_MAX},                 {"-0xFFFFFFFFFFFFFFFFFF", INT_MIN},
    };
    // The default -999 is no expected value, so a case that wrongly fell back to it would show.
    for (const Case& c : cases) EXPECT_EQ(parse_int(c.text, -999), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(parse_int("", 1234), 1234);
    EXPECT_EQ(parse_int(" ", 1234), 0);
}

TEST(ParseDouble, EmptyGivesTheDefault) {
    EXPECT_DOUBLE_EQ(parse_double("", 1.5), 1.5);
    EXPECT_DOUBLE_EQ(parse_double(" 2.25xyz", 1.5), 2.25);
    EXPECT_DOUBLE_EQ(parse_double("-1e3", 0), -1000);
    EXPECT_DOUBLE_EQ(parse_double("junk", 1.5), 0);
}

TEST(ParseHex, ChunkSizes) {
    EXPECT_EQ(parse_hex("1a2B"), 0x1A2Bu);
    EXPECT_EQ(parse_hex("  ff; name=value"), 0xFFu);
    EXPECT_EQ(parse_hex("\r\n10\r\n"), 0x10u);
    EXPECT_EQ(parse_hex("xyz"), 0u);
    EXPECT_EQ(parse_hex(""), 0u);
    EXPECT_EQ(parse_hex("FFFFFFFFFFFFFFFF"), UINT64_MAX);
    // An oversized size stays huge instead of wrapping to a small one.
    EXPECT_EQ(parse_hex("10000000000000000"), UINT64_MAX);
    // This is 16 to the power 17, plus 1; kept to 64 bits it would come out as a chunk size of 1.
    EXPECT_EQ(parse_hex("100000000000000001"), UINT64_MAX);
}

TEST(FormatNumbers, PrintfForms) {
    EXPECT_EQ(format_int(-12), "-12");
    EXPECT_EQ(format_uint(4000000000u), "4000000000");
    EXPECT_EQ(format_long(-9000000000L), "-9000000000");
    EXPECT_EQ(format_hex(0xbeefUL), "BEEF");
    EXPECT_EQ(format_hex(0), "0");
}

TEST(FormatDouble, DefaultPrecisionDropsTrailingZeros) {
    EXPECT_EQ(format_double(2.5), "2.5");
    EXPECT_EQ(format_double(3.0), "3");
    EXPECT_EQ(format_double(0.0), "0");
    EXPECT_EQ(format_double(100.0), "100");
    EXPECT_EQ(format_double(1.0 / 3.0), "0.333333");
    // The width pads the six-digit form before its zeros go.
    EXPECT_EQ(format_double(2.5, 10), "  2.5");
    EXPECT_EQ(format_double(2.5, 0, 2), "2.50");
    EXPECT_EQ(format_double(3.14159, 7, 3), "  3.142");
    EXPECT_EQ(format_double(1e300).size(), 301u);
}

TEST(FormatLongGrouped, CommasBetweenThousands) {
    struct Case {
        long n;
        const char* expected;
    };
    // The sign doesn't count as a digit, so -100000 gets no comma after the minus. LONG_MIN has no
    // positive counterpart in a long, so simply negating it would overflow.
    const Case cases[] = {
        {0, "0"},           {999, "999"},         {1000, "1,000"},
        {1234567, "1,234,567"}, {-1234567, "-1,234,567"}, {-999, "-999"},
        {-100000, "-100,000"},  {LONG_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_long_grouped(c.n), c.expected) << c.n;
}

}  // namespace
}  // namespace kelp
