// The words of texts and category files: where words begin and end, the stop words, the
// generated word forms, and the case-blind bucket hashes.
#include "filtering/categories/category_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelp {
namespace {

// Collects what successive next_word calls find. The position carries the scan from one call to
// the next, so it must start at 0 and stay untouched between calls; start and length describe the
// word just found. Each word is copied, so the result does not depend on the text's lifetime.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t position = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    while (next_word(text, position, start, length)) words.emplace_back(text.substr(start, length));
    return words;
}

TEST(NextWord, LettersDigitsAndHighBytesBeginWordsHyphensAndApostrophesGoOn) {
    // A leading hyphen or apostrophe is skipped but a trailing one stays, so "'quote'" gives
    // "quote'". The row with a NUL passes its length, 8, because the literal would otherwise end
    // at "nul".
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {" ,;:!? ", {}},
        {"Hello, world!", {"Hello", "world"}},
        {"don't self-made 4x4", {"don't", "self-made", "4x4"}},
        {"-dash 'quote' x-", {"dash", "quote'", "x-"}},
        {"<b>bold</b>&amp;", {"b", "bold", "b", "amp"}},
        {"caf\xc3\xa9 na\xefve", {"caf\xc3\xa9", "na\xefve"}},
        {"under_score a.b", {"under", "score", "a", "b"}},
        {std::string("nul\0byte", 8), {"nul", "byte"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(words_of(text), expected) << text;
}

TEST(StopWords, TheListedCommonWordsOnly) {
    for (const char* word : {"about", "and", "the", "which", "your", "would", "there", "an", "it"})
        EXPECT_TRUE(is_stop_word(word)) << word;
    // Matching is exact and case-sensitive: "The" is no stop word, nor is a listed word with
    // letters added, such as "yours".
    for (const char* word : {"The", "casino", "abouts", "", "yours", "thee"}) EXPECT_FALSE(is_stop_word(word)) << word;
}

TEST(WordForms, ChosenByTheLastCharacter) {
    // The order of the forms counts, since whole vectors are compared. A final b or z is doubled
    // before "ed" and "ing", while x and w are not.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"walk", {"walks", "walked", "walking"}},
        {"rob", {"robs", "robbed", "robbing"}},
        {"pass", {"passes", "passed", "passing"}},
        {"quiz", {"quizes", "quizzed", "quizzing"}},
        {"bake", {"bakes", "baked", "bakeing"}},  // no letter is dropped
        {"ski", {"skis", "skid", "skiing"}},
        {"box", {"boxes", "boxed", "boxing"}},
        {"show", {"shows", "showed", "showing"}},
        {"hero", {"heros", "heroes"}},
        {"pizza", {"pizzas"}},
        {"cry", {"cries", "cried", "crying"}},
        {"panic", {}},
        {"mp3", {}},
        {"x", {}},
    };
    for (const auto& [word, expected] : cases) {
        std::vector<std::string> forms;
        add_word_forms(word, forms);
        EXPECT_EQ(forms, expected) << word;
    }
}

TEST(WordHashes, BlindToCaseAndInTheirHalves) {
    EXPECT_EQ(word_hash("Casino"), word_hash("casino"));
    EXPECT_EQ(word_prefix_hash("CASino"), word_prefix_hash("casino"));
    // 11 * (11 * 1 + 2) + 3 for "abc".
    EXPECT_EQ(word_hash("abc"), 4096u + 146u);
    // Only the first three letters count: a=1, b=2, c=3 give 25 * 23 + 3 = 578, whatever follows.
    EXPECT_EQ(word_prefix_hash("abcdef"), (1u * 23 + 2) * 23 + 3);
    EXPECT_EQ(word_prefix_hash("abc"), word_prefix_hash("abcxyz"));
    // The extremes: no letters, one letter, a run long enough to overflow an unreduced sum, and
    // bytes that are negative where char is signed. Prefix hashes stay below kPrefixWordBuckets
    // and word hashes start there, so the two never share a bucket.
    for (const char* word : {"", "a", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\xff\xfe\xfd"}) {
        EXPECT_GE(word_hash(word), kPrefixWordBuckets) << word;
        EXPECT_LT(word_hash(word), kWordBuckets) << word;
        EXPECT_LT(word_prefix_hash(word), kPrefixWordBuckets) << word;
    }
}

}  // namespace
}  // namespace kelp
