// One loaded category file: the categories with their thresholds and priorities, the
// category words that classify page text, and the domains and domain templates that give
// a host its category. The tables are built by load and only read afterwards, so that
// the category database can share them between threads as an unchanging snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/categories/classify_result.h"
#include "foundation/streams/stream.h"

namespace kelp {

// Classification options: skip every word right after '&' or '<' (entity and tag names
// of HTML); record a WordHit for every category word found.
inline constexpr unsigned kClassifySkipMarkup = 1;
inline constexpr unsigned kClassifyRecordHits = 2;

struct CategoryDef {
    // As written in the file.
    std::string name;
    int min_score = 10;
    int priority = 0;
};

// One use of a category word by a category.
struct WordRef {
    int category = 0;
    // 1 weak, 2 normal, 3 strong.
    int weight = 2;
    // False for a prefix word, which matches every text word that begins with it.
    bool exact = true;
    // False when no word forms are made for it.
    bool forms = true;
};

struct WordEntry {
    // Lower case.
    std::string word;
    // The next entry of the same bucket, -1 at the end.
    std::int32_t next = -1;
    // At most one per category.
    std::vector<WordRef> uses;
};

struct DomainEntry {
    std::string domain;
    std::int32_t next = -1;
    int category = 0;
};

struct DomainTemplate {
    // Holds at least one '*'.
    std::string pattern;
    int category = 0;
};

class CategoryTables {
public:
    static constexpr std::uint32_t kDomainBuckets = 16384;
    static constexpr int kMaxMinScore = 1000;
    static constexpr int kMaxPriority = 10;

    // The cleared tables: only the placeholder category "Unknown".
    CategoryTables();

    // Building.
    // Back to the placeholder category, without words or domains; checksum 0.
    void clear();
    // Clears, then applies every "key = value" line of the stream in file order.
    void load(Stream& in);
    // One line of the file: "category", "word"/"words", "domain", "min_score" (1..1000)
    // or "priority" (1..10); other keys are ignored. Each of these keys enters the
    // checksum with its value, whether the value was taken or not.
    void set(std::string_view key, std::string_view value);
    // Makes the named category (ignoring case) current, appending it when it is new; the
    // placeholder goes when the first category is named.
    void select_category(std::string_view name);
    // Adds the words of a word line to the current category, then the forms of its exact
    // words that allow them.
    void add_words(std::string_view value);
    // False for words of fewer than 3 characters, stop words, and a word the reference's
    // category has already (logged as an ERROR).
    bool add_word(const std::string& word, const WordRef& reference);
    // A domain, or with a '*' a domain template, of the current category. A domain that
    // exists already moves to the current category.
    void add_domain(std::string_view text);
    // Reads the next word of a word line at position, lower-cased, with its suffix signs:
    // '*' (prefix word) or '.' (no forms), then '!' (strong) or '~' (weak). False when
    // no word is left.
    bool parse_word(std::string_view text, std::size_t& position, std::string& word, WordRef& reference) const;

    // Reading.
    std::size_t category_count() const { return categories_.size(); }
    // Empty for an index out of range.
    std::string category_name(int index) const;
    const std::vector<CategoryDef>& categories() const { return categories_; }
    // The category that the domains and templates give the host, or -1: the longest exact
    // domain that the host equals or ends with at a dot, replaced by the first template
    // (in file order) whose category has a strictly higher priority.
    int host_category(std::string_view host) const;
    // Scores the text up to its first NUL byte for every category and finds the best one.
    void score_text(std::string_view text, ClassifyResult& result, unsigned options) const;
    // CRC-32 of the keys and values of the lines read.
    std::uint32_t file_checksum() const { return checksum_; }

    std::size_t word_count() const { return words_.size(); }
    std::size_t domain_count() const { return domains_.size(); }
    std::size_t template_count() const { return templates_.size(); }
    // The exact or prefix entry of a lower-case word, or null.
    const WordEntry* find_word(std::string_view word, bool exact) const;

private:
    // The word begins at start in the text; exact_bucket is its word_hash.
    void score_word(std::string_view word, std::size_t start, std::uint32_t exact_bucket, ClassifyResult& result,
                    unsigned options) const;
    void count_match(const WordEntry& entry, bool exact, std::uint32_t slot, std::size_t start,
                     std::size_t length, ClassifyResult& result, unsigned options) const;

    std::vector<CategoryDef> categories_;
    std::vector<WordEntry> words_;
    std::vector<std::int32_t> word_heads_;
    std::vector<DomainEntry> domains_;
    std::vector<std::int32_t> domain_heads_;
    std::vector<DomainTemplate> templates_;
    // The letter mask of each template, and the bits of its literal pairs of bytes, in the
    // same order.
    std::vector<std::uint32_t> template_masks_;
    std::vector<std::uint64_t> template_pairs_;
    // The list holds only the placeholder, which the first category named replaces.
    bool placeholder_ = true;
    int current_ = 0;
    std::uint32_t checksum_ = 0;
};

// The bucket of a domain or host: h = 17h + each byte as a signed value from where its
// base domain begins, in 32-bit arithmetic, modulo 16384. Every name under one base
// domain falls in the bucket of that base domain.
std::uint32_t domain_hash(std::string_view text);

// Bit n set when the n-th letter of the alphabet occurs in the text, in either case.
std::uint32_t letter_mask(std::string_view text);

// The score of a category: 100 * (8 strong + 4 min(strong, weak) + min(repeat, 4 strong))
// / (8 min_score), truncated.
int category_score(const CategoryScore& score, int min_score);

}  // namespace kelp
