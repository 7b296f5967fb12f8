// The words of page texts and of the category file: where a word begins and ends, the
// stop words that never count, the forms generated for a category word, and the hashes
// that place a word in the word tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// The word tables: prefix words in buckets 0..4095, exact words in 4096..8191.
inline constexpr std::uint32_t kWordBuckets = 8192;
inline constexpr std::uint32_t kPrefixWordBuckets = 4096;
// Category words and text words shorter than this are never used.
inline constexpr std::size_t kMinWordLength = 3;

namespace word_tables {

// Byte classes: ASCII letters and digits and every byte from 0x80 up begin a word and go
// on with it; '-' and the apostrophe go on with a word that has begun.
enum : unsigned char { none = 0, inner = 1, start = 2 };

struct Tables {
    unsigned char word_class[256];
    // Each byte through the C locale's lower-case mapping (A-Z only).
    unsigned char lower[256];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int b = 0; b < 256; ++b) {
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        const bool digit = b >= '0' && b <= '9';
        t.word_class[b] = (letter || digit || b >= 0x80) ? start : (b == '-' || b == '\'') ? inner : none;
        t.lower[b] = static_cast<unsigned char>((b >= 'A' && b <= 'Z') ? b - 'A' + 'a' : b);
    }
    return t;
}

inline constexpr Tables tables = make_tables();

}  // namespace word_tables

inline unsigned char word_class(char c) { return word_tables::tables.word_class[static_cast<unsigned char>(c)]; }
inline char word_lower(char c) {
    return static_cast<char>(word_tables::tables.lower[static_cast<unsigned char>(c)]);
}

// Finds the next word at or after position: it begins at a byte of class start and goes
// on over bytes of class start or inner. Answers its place and its word_hash bucket, taken
// on the way, and moves position past it; false, with position at the end, when no word
// is left. Page texts go through here word by word, so it stays inline.
inline bool next_word(std::string_view text, std::size_t& position, std::size_t& start, std::size_t& length,
                      std::uint32_t& bucket) {
    std::size_t i = position;
    while (i < text.size() && word_class(text[i]) != word_tables::start) ++i;
    if (i >= text.size()) {
        position = text.size();
        return false;
    }
    start = i;
    std::uint32_t h = 0;
    while (i < text.size() && word_class(text[i]) != word_tables::none) {
        h = 11 * h + (static_cast<unsigned char>(text[i]) & 31u);
        ++i;
    }
    length = i - start;
    position = i;
    bucket = kPrefixWordBuckets + h % kPrefixWordBuckets;
    return true;
}

inline bool next_word(std::string_view text, std::size_t& position, std::size_t& start, std::size_t& length) {
    std::uint32_t unused;
    return next_word(text, position, start, length, unused);
}

// One of the 79 common English words that never count (given in lower case).
bool is_stop_word(std::string_view word);

// Appends the forms of a lower-case word of at least 2 characters, chosen by its last
// character: plurals and the endings -ed and -ing (walk: walks, walked, walking; rob:
// robs, robbed, robbing). Words that end in 'c' or in anything but a lower-case letter
// have none.
void add_word_forms(std::string_view word, std::vector<std::string>& forms);

// The bucket of an exact word: h = 11h + (low five bits of each byte), 4096 + h mod 4096.
// The low five bits make the hash blind to letter case. Unsigned arithmetic wraps modulo
// 2^32, of which 4096 is a divisor.
inline std::uint32_t word_hash(std::string_view word) {
    std::uint32_t h = 0;
    for (char c : word) h = 11 * h + (static_cast<unsigned char>(c) & 31u);
    return kPrefixWordBuckets + h % kPrefixWordBuckets;
}

// The bucket of a prefix word, from the low five bits of its first three bytes:
// ((l0 * 23 + l1) * 23 + l2) mod 4096. Missing bytes count as 0.
inline std::uint32_t word_prefix_hash(std::string_view word) {
    auto low = [&](std::size_t i) -> std::uint32_t {
        return i < word.size() ? static_cast<unsigned char>(word[i]) & 31u : 0u;
    };
    return ((low(0) * 23 + low(1)) * 23 + low(2)) % kPrefixWordBuckets;
}

}  // namespace kelp
