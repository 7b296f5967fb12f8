// Percent coding of URL components and the character classes behind it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/url/percent_coding.h"

using namespace kelp;

TEST(CharacterClasses, FormSafeIsExactlyLettersDigitsAndTenMarks) {
    const std::string marks = "!$()*+,-._";
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool expected = alnum || marks.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(is_form_safe(static_cast<unsigned char>(c)), expected) << "byte " << c;
        const bool path_expected = expected || c == '&' || c == '/' || c == '=';
        EXPECT_EQ(is_path_safe(static_cast<unsigned char>(c)), path_expected) << "byte " << c;
    }
}

TEST(CharacterClasses, HexDigitValue) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('g'), -1);
    EXPECT_EQ(hex_digit_value('%'), -1);
    EXPECT_EQ(hex_digit_value(0xB0), -1);
}

struct CodingCase {
    std::string in;
    std::string out;
};

TEST(PercentDecode, Table) {
    const CodingCase cases[] = {
        {"plain", "plain"},
        {"a+b%2Bc", "a b+c"},
        {"%41%62", "Ab"},
        {"%e9%C3", "\xE9\xC3"},
        {"%00x", std::string("\0x", 2)},
        {"100%", "100_"},     // '%' at the end
        {"x%4", "x_"},        // '%' and one digit at the end
        {"%zz1", "_1"},       // two non-hex bytes are consumed with the '%'
        {"%4g!", "_!"},       // one of the two is not a digit
        {"%%41", "_1"},       // the second '%' is consumed by the first
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(FormEncode, Table) {
    const CodingCase cases[] = {
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},   // a plus sign must not read back as a blank
        {"\xE9", "%E9"},
        {"x&y=z", "x%26y%3Dz"},
        {"\"'<>", "%22%27%3C%3E"},
        {"\r\n", "%0D%0A"},
        {std::string("\0", 1), "%00"},
        {"/:;?#@%~", "%2F%3A%3B%3F%23%40%25%7E"},
        {"AZaz09!$()*,-._", "AZaz09!$()*,-._"},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
}

TEST(PathEncode, Table) {
    const CodingCase cases[] = {
        {"/a b", "/a%20b"},
        {"/dir/f.cgi&a=b+c", "/dir/f.cgi&a=b+c"},
        {"/x\"y'<z>", "/x%22y%27%3Cz%3E"},
        {"/\xFF?#", "/%FF%3F%23"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_encode(c.in), c.out) << c.in;
}

TEST(PercentCoding, FormEncodeThenDecodeGivesEveryByteBack) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(percent_decode(form_encode(all)), all);
}
