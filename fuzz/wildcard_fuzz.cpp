// Compares wildcard_match and both of its engines with a plain recursive
// matcher that follows the rules word for word. The recursive one may take
// exponential time, so it only sees short patterns and texts; on the whole
// input, however long, the engines are compared with each other.
//
// Input: the first byte gives the pattern length (low four bits, at most 8)
// and, in its top bit, whether the bytes are mapped onto the alphabet
// "ab/*" (two low bits of each byte) so that matches are frequent.
// The pattern follows, then the text (at most 12 bytes are compared).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text/wildcard.h"
#include "foundation/text/wildcard_engines.h"

namespace {

bool reference_match(std::string_view p, std::string_view t) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        if (i == p.size()) return j == t.size() || t[j] == '/';
        const char c = p[i];
        if (c == '*') {
            if (i + 1 == p.size()) return true;
            for (std::size_t k = j; k < t.size(); ++k)
                if (reference_match(p.substr(i + 1), t.substr(k))) return true;
            return false;
        }
        if (c == '/') {
            if (j == t.size()) return true;
            if (t[j] != '/') return false;
            ++i;
            ++j;
            if (i == p.size()) return true;
            continue;
        }
        if (j == t.size() || t[j] != c) return false;
        ++i;
        ++j;
    }
}

void expect(const char* matcher, std::string_view pattern, std::string_view text, bool got, bool expected) {
    if (got == expected) return;
    std::fprintf(stderr, "%s(\"%.*s\", \"%.*s\") gave %d, expected %d\n", matcher,
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(text.size()), text.data(), got,
                 expected);
    std::abort();
}

// The engines and the public matcher agree with each other.
bool check_engines(std::string_view pattern, std::string_view text) {
    const bool table = kelp::wildcard_engines::match_table(pattern, text);
    expect("match_states", pattern, text, kelp::wildcard_engines::match_states(pattern, text), table);
    expect("wildcard_match", pattern, text, kelp::wildcard_match(pattern, text), table);
    return table;
}

void check(std::string_view pattern, std::string_view text) {
    expect("match_table", pattern, text, check_engines(pattern, text), reference_match(pattern, text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        check("", "");
        return 0;
    }
    const bool mapped = (data[0] & 0x80) != 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mapped)
        for (char& c : bytes) c = "ab/*"[static_cast<unsigned char>(c) & 3];

    // The whole input, unbounded, split in the middle and after 63 bytes
    // (the longest pattern of the state engine).
    const std::string_view all(bytes);
    check_engines(all.substr(0, all.size() / 2), all.substr(all.size() / 2));
    if (all.size() > 63) check_engines(all.substr(0, 63), all.substr(63));

    std::size_t pattern_length = data[0] & 0x0F;
    if (pattern_length > 8) pattern_length = 8;
    if (pattern_length > bytes.size()) pattern_length = bytes.size();
    const std::string_view pattern = std::string_view(bytes).substr(0, pattern_length);
    std::string_view text = std::string_view(bytes).substr(pattern_length);
    if (text.size() > 12) text = text.substr(0, 12);

    // Every prefix and every suffix of the text.
    for (std::size_t k = 0; k <= text.size(); ++k) {
        check(pattern, text.substr(0, k));
        check(pattern, text.substr(k));
    }
    return 0;
}
