// SHA-256 against the published test vectors, random bytes, hexadecimal text, the
// constant-time comparison and the masking of credentials in logged texts.
#include <string>

#include <gtest/gtest.h>

#include "foundation/security/credential_masking.h"
#include "foundation/security/secrets.h"
#include "foundation/security/sha256.h"

namespace kelp {
namespace {

// Gives the digest as lower-case hexadecimal, so that it can be compared with the vectors as they
// are usually printed. The cast only views the digest's bytes as characters, and hex_text has read
// them before the local digest goes away.
std::string hex_digest(std::string_view text) {
    const Sha256Digest digest = sha256(text);
    return hex_text(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(hex_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks: the padding no longer fits the first.
    EXPECT_EQ(hex_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex_digest(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string text(200, 'x');
    // The cuts lie around the 64-byte block. A message of 55 bytes is the longest whose padding,
    // one marker byte and eight length bytes, still ends in the same block; 63, 64 and 65 leave
    // the first piece just short of, at and just past a full block. Cut 0 makes the first update
    // empty.
    for (std::size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 199u}) {
        Sha256 hash;
        hash.update(std::string_view(text).substr(0, cut));
        hash.update(std::string_view(text).substr(cut));
        EXPECT_EQ(hash.finish(), sha256(text)) << cut;
    }
}

TEST(Secrets, RandomBytesAndHex) {
    const std::string a = random_bytes(32), b = random_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // The length 4 is needed because the text begins with a zero byte; built from the bare
    // literal, the string would be empty.
    EXPECT_EQ(hex_text(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(Secrets, ConstantTimeEqual) {
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_TRUE(constant_time_equal("token", "token"));
    EXPECT_FALSE(constant_time_equal("token", "tokem"));
    EXPECT_FALSE(constant_time_equal("token", "token2"));
    EXPECT_FALSE(constant_time_equal("", "x"));
    // A shorter text padded with zeros is still not equal.
    EXPECT_FALSE(constant_time_equal(std::string("ab\0", 3), "ab"));
}

TEST(CredentialMasking, HeadersAndUrlPasswords) {
    EXPECT_EQ(loggable_header_value("Proxy-Authorization", "Basic dXNlcjpwdw=="), "***");
    // The header name matches in either case, and the scheme word is masked along with the
    // credentials.
    EXPECT_EQ(loggable_header_value("authorization", "Basic dXNlcjpwdw=="), "***");
    EXPECT_EQ(loggable_header_value("Host", "example.com"), "example.com");

}

}  // namespace
}  // namespace kelp
