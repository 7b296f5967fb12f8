/*
 * Tells the words too common to count and derives the inflected forms of a category word. Stop
 * words sit in a sorted constant table. Forms come from spelling alone, by the last letter and,
 * for many consonants, whether a vowel stands before it. Both functions compare against lower-case
 * letters, so the caller must lower the word first, and neither keeps state between calls.
 */
#include "filtering/categories/category_words.h"

#include <algorithm>
#include <array>

namespace kelp {

namespace {

// Sorted, so that a lookup is a binary search.
constexpr std::array<std::string_view, 79> kStopWords = {
    "about", "all",   "an",    "and",   "are",  "as",    "at",   "be",    "been",  "but",   "by",
    "can",   "come",  "could", "did",   "do",   "down",  "each", "for",   "from",  "get",   "go",
    "had",   "has",   "have",  "he",    "her",  "him",   "his",  "how",   "if",    "in",    "into",
    "is",    "it",    "its",   "may",   "more", "my",    "no",   "not",   "now",   "of",    "on",
    "one",   "or",    "other", "out",   "said", "see",   "she",  "so",    "some",  "than",  "that",
    "the",   "their", "them",  "then",  "there", "these", "they", "this", "to",    "up",    "use",
    "was",   "way",   "we",    "were",  "what", "when",  "which", "who",  "will",  "with",  "would",
    "you",   "your"};

// The binary search needs this order, so a word added out of place stops the build. So does a size
// above the number of words, because the empty entries left at the end would sort first.
static_assert(std::is_sorted(kStopWords.begin(), kStopWords.end()));

constexpr bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

}  // namespace

bool is_stop_word(std::string_view word) {
    return std::binary_search(kStopWords.begin(), kStopWords.end(), word);
}

// Only appends: entries already in forms stay, and the word itself is not added.
void add_word_forms(std::string_view word, std::vector<std::string>& forms) {
    // The vowel test below reads the last character but one, which a shorter word lacks.
    if (word.size() < 2) return;
    const std::string w(word);
    const char last = w.back();
    const bool vowel_before = is_vowel(w[w.size() - 2]);
    auto add = [&](const std::string& form) { forms.push_back(form); };
    // -ed and -ing, with the last character doubled after a vowel (rob: robbed, robbing).
    auto add_past_and_ing = [&] {
        // "rob" has a vowel before its "b", giving the stem "robb"; "walk" has "l" before its "k"
        // and stays as it is.
        const std::string stem = vowel_before ? w + last : w;
        add(stem + "ed");
        add(stem + "ing");
    };
    switch (last) {
        case 'a': case 'h': case 'q': case 'u': case 'v':
            add(w + "s");
            break;
        case 'b': case 'd': case 'f': case 'g': case 'k': case 'l': case 'm': case 'n': case 'p':
        case 'r': case 't':
            add(w + "s");
            add_past_and_ing();
            break;
        case 's': case 'z':
            add(w + "es");
            add_past_and_ing();
            break;
        case 'e': case 'i':
            add(w + "s");
            add(w + "d");
            add(w + "ing");
            break;
        case 'j': case 'x':
            add(w + "es");
            add(w + "ed");
            add(w + "ing");
            break;
        case 'w':
            add(w + "s");
            add(w + "ed");
            add(w + "ing");
            break;
        case 'o':
            add(w + "s");
            add(w + "es");
            break;
        // The "y" turns to "i" except before -ing: carry gives carries, carried, carrying.
        case 'y': {
            const std::string stem = w.substr(0, w.size() - 1) + "i";
            add(stem + "es");
            add(stem + "ed");
            add(w + "ing");
            break;
        }
        default:
            break;  // 'c' and everything that is not a lower-case letter
    }
}

}  // namespace kelp
