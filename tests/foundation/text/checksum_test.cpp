#include "foundation/text/base64.h"
#include "foundation/text/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

// The usual CRC-32 is this checksum started from and finished with all ones.
std::uint32_t standard_crc32(const std::string& text) {
    return ~crc32_update_text(0xFFFFFFFFu, text);
}

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(crc32_update_text(0, "abc"), 0xca6598d0u);
    EXPECT_EQ(crc32_update_text(0, ""), 0u);
    EXPECT_EQ(crc32_update_text(0x12345678u, ""), 0x12345678u);
    // The table is the standard one: the check values of CRC-32 come out.
    EXPECT_EQ(standard_crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(standard_crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, ChainedCallsGiveTheChecksumOfTheConcatenation) {
    const std::uint32_t whole = crc32_update_text(0, "user=alice;pass=secret");
    std::uint32_t chained = crc32_update_text(0, "user=alice;");
    chained = crc32_update_text(chained, "pass=");
    chained = crc32_update(chained, "secret", 6);
    EXPECT_EQ(chained, whole);
    const std::string binary("\x00\xFF\x80\x7F", 4);
    EXPECT_EQ(crc32_update(0, binary.data(), 4), crc32_update_text(0, binary));
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode(encoded), plain);
    }
    EXPECT_EQ(base64_decode("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), "Aladdin:open sesame");
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string encoded = base64_encode(bytes);
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(base64_decode(encoded), bytes);
    EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, BytesOutsideTheAlphabetAreSkipped) {
    EXPECT_EQ(base64_decode("Zm9v\r\n YmFy"), base64_decode("Zm9vYmFy"));
    EXPECT_EQ(base64_decode(" Zm 9v\tYm\nE= "), "fooba");
    // A final group without padding gives what it holds; a lone character nothing.
    EXPECT_EQ(base64_decode("Zm8"), "fo");
    EXPECT_EQ(base64_decode("Zg"), "f");
    EXPECT_EQ(base64_decode("Zm9vY"), "foo");
    // '=' in the middle is skipped like any other stray byte.
    EXPECT_EQ(base64_decode("Zg==Zm8="), base64_decode("ZgZm8"));
    EXPECT_EQ(base64_decode("!@#$%^&*"), "");
}

}  // namespace
}  // namespace kelp
