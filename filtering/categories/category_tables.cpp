/*
 * Builds lookup tables from the key and value lines of a category file, then finds the category of
 * a host and scores a text for each category. A line applies to the category selected before it,
 * through current_, so line order matters. Words and domains sit in vectors and are chained by
 * index from hash buckets, with -1 as the end. For a text, score_text splits it, score_word finds
 * entries, count_match tallies them and category_score turns the tallies into a percentage. The
 * tallies live in the caller's result, so scoring leaves the tables unchanged.
 */
#include "filtering/categories/category_tables.h"

#include <algorithm>
#include <climits>

#include "filtering/categories/category_words.h"
#include "foundation/files/settings_lines.h"
#include "foundation/log/log.h"
#include "foundation/text/crc32.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/text/wildcard.h"
#include "foundation/url/host_name.h"

namespace kelp {

namespace {

constexpr std::string_view kPlaceholderName = "Unknown";

// The category word (lower case) equals the text's bytes through the lower-case table.
bool equals_lowered(std::string_view category_word, const char* text) {
    // The text is not measured here: the caller must have made sure that it holds at least as many
    // bytes as the word.
    for (std::size_t i = 0; i < category_word.size(); ++i)
        if (category_word[i] != word_lower(text[i])) return false;
    return true;
}

// One of 64 bits for a pair of adjacent bytes.
std::uint64_t pair_bit(char a, char b) {
    // The casts to unsigned char keep a byte above 127 from spreading its sign over the other
    // byte.
    const std::uint32_t pair = (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 8) |
                               static_cast<unsigned char>(b);
    // The product wraps at 32 bits and its top six bits choose the bit, 0 to 63: "ab" is 0x6162
    // and gives bit 37. Different pairs can share a bit, so a set bit means "perhaps" and a clear
    // one "certainly not".
    return std::uint64_t{1} << ((pair * 2654435761u) >> 26);
}

constexpr bool is_pattern_sign(char c) { return c == '*' || c == '/'; }

// The pairs of adjacent bytes that every host a template matches must hold: those of its
// literal runs.
std::uint64_t literal_pairs(std::string_view pattern) {
    std::uint64_t pairs = 0;
    // In "*ab/cd*" only "ab" and "cd" count, as pairs touching a sign need not occur in the host.
    // Writing i + 1 < size() also keeps an empty pattern from wrapping below zero.
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
        if (!is_pattern_sign(pattern[i]) && !is_pattern_sign(pattern[i + 1]))
            pairs |= pair_bit(pattern[i], pattern[i + 1]);
    return pairs;
}

std::uint64_t adjacent_pairs(std::string_view host) {
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i + 1 < host.size(); ++i) pairs |= pair_bit(host[i], host[i + 1]);
    return pairs;
}

}  // namespace

// Hashes only the part from base_domain_start on, so that a domain and the hosts below it share a
// bucket and host_category needs to walk just one chain. The sum wraps at 32 bits: "ab" gives 17 *
// 97 + 98 = 1747 before the remainder is taken.
std::uint32_t domain_hash(std::string_view text) {
    std::uint32_t h = 0;
    for (char c : text.substr(base_domain_start(text)))
        h = 17 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return h % CategoryTables::kDomainBuckets;
}

// Sets bit 0 for a or A up to bit 25 for z or Z and ignores all other characters: "Ab1" gives 3.
std::uint32_t letter_mask(std::string_view text) {
    std::uint32_t mask = 0;
    for (char c : text) {
        const char lower = to_lower_char(c);
        if (lower >= 'a' && lower <= 'z') mask |= std::uint32_t{1} << (lower - 'a');
    }
    return mask;
}

// Weak words and repeats add points only in proportion to strong ones, so a text without a strong
// word scores 0 however long it is. Strong 3, weak 5 and repeat 20 give 24 + 12 + 12 = 48 points,
// which for a minimum score of 6 is 4800 / 48 = 100 percent.
int category_score(const CategoryScore& score, int min_score) {
    const long long strong = score.strong;
    const long long points =
        8 * strong + 4 * std::min<long long>(strong, score.weak) + std::min<long long>(score.repeat, 4 * strong);
    const long long percent = 100 * points / (8LL * std::max(min_score, 1));
    return static_cast<int>(std::min<long long>(percent, INT_MAX));
}

CategoryTables::CategoryTables() { clear(); }

void CategoryTables::clear() {
    categories_.assign(1, CategoryDef{std::string(kPlaceholderName)});
    words_.clear();
    word_heads_.assign(kWordBuckets, -1);
    domains_.clear();
    domain_heads_.assign(kDomainBuckets, -1);
    templates_.clear();
    template_masks_.clear();
    template_pairs_.clear();
    // The placeholder keeps index 0 valid for current_ until the first category line. Words and
    // domains read before that line carry index 0 and so fall to the first category, while a
    // min_score or priority set by then goes with the placeholder.
    placeholder_ = true;
    current_ = 0;
    checksum_ = 0;
}

void CategoryTables::load(Stream& in) {
    clear();
    read_settings_lines(in, [this](const std::string& key, const std::string& value) { set(key, value); });
    log_debug(std::to_string(categories_.size()) + " categories, " + std::to_string(words_.size()) +
              " word forms, " + std::to_string(domains_.size()) + " domains, " +
              std::to_string(templates_.size()) + " domain templates");
}

void CategoryTables::set(std::string_view key, std::string_view value) {
    if (key == "category") {
        select_category(value);
    } else if (key == "word" || key == "words") {
        add_words(value);
    } else if (key == "domain") {
        add_domain(value);
    } else if (key == "min_score") {
        const int n = parse_int(value, 0);
        // A number out of range leaves the earlier value, but the line still enters the checksum.
        if (n >= 1 && n <= kMaxMinScore) categories_[static_cast<std::size_t>(current_)].min_score = n;
    } else if (key == "priority") {
        const int n = parse_int(value, 0);
        if (n >= 1 && n <= kMaxPriority) categories_[static_cast<std::size_t>(current_)].priority = n;
    } else {
        // Unknown keys return before the checksum, so adding such lines to a file does not change
        // it.
        return;
    }
    checksum_ = crc32_update_text(checksum_, key);
    checksum_ = crc32_update_text(checksum_, value);
}

void CategoryTables::select_category(std::string_view name) {
    // Only the placeholder itself goes: a category of that name taken from the file stays.
    if (placeholder_) {
        categories_.clear();
        placeholder_ = false;
    }
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        // A name seen before, in whatever case, continues that category under its first spelling,
        // so a category may be spread over several places in the file.
        if (equals_ignore_case(categories_[i].name, name)) {
            current_ = static_cast<int>(i);
            return;
        }
    }
    categories_.push_back(CategoryDef{std::string(name)});
    current_ = static_cast<int>(categories_.size() - 1);
}

bool CategoryTables::parse_word(std::string_view text, std::size_t& position, std::string& word,
                                WordRef& reference) const {
    std::size_t start = 0;
    std::size_t length = 0;
    if (!next_word(text, position, start, length)) return false;
    word = to_lower(text.substr(start, length));
    // A fresh reference keeps the marks of the previous word from carrying over, since add_words
    // passes the same object each time.
    reference = WordRef{current_};
    // The form mark has to precede the weight mark: "word*!" is a prefix of weight 3 and "word.~"
    // an exact word without forms of weight 1.
    if (position < text.size() && text[position] == '*') {
        reference.exact = false;
        ++position;
    } else if (position < text.size() && text[position] == '.') {
        reference.forms = false;
        ++position;
    }
    if (position < text.size() && text[position] == '!') {
        reference.weight = 3;
        ++position;
    } else if (position < text.size() && text[position] == '~') {
        reference.weight = 1;
        ++position;
    }
    return true;
}

void CategoryTables::add_words(std::string_view value) {
    std::vector<std::pair<std::string, WordRef>> forms;
    std::vector<std::string> made;
    std::size_t position = 0;
    std::string word;
    WordRef reference;
    while (parse_word(value, position, word, reference)) {
        // Forms are made just for exact words that were accepted and carry no "." mark.
        if (!add_word(word, reference) || !reference.exact || !reference.forms) continue;
        made.clear();
        add_word_forms(word, made);
        for (std::string& form : made) forms.emplace_back(std::move(form), reference);
    }
    // Derived forms go in after all the written words of the line. Added earlier, a form equal to
    // a later written word would make add_word refuse that word, and its own weight would be lost.
    for (const auto& [form, form_reference] : forms) add_word(form, form_reference);
}

bool CategoryTables::add_word(const std::string& word, const WordRef& reference) {
    if (word.size() < kMinWordLength || is_stop_word(word)) return false;
    // The bucket decides how an entry is matched: score_word compares whole words in the word_hash
    // bucket and beginnings in the word_prefix_hash bucket, so both sides must use the same
    // hashes.
    const std::uint32_t bucket = reference.exact ? word_hash(word) : word_prefix_hash(word);
    for (std::int32_t i = word_heads_[bucket]; i >= 0; i = words_[static_cast<std::size_t>(i)].next) {
        WordEntry& entry = words_[static_cast<std::size_t>(i)];
        if (entry.word != word) continue;
        for (const WordRef& use : entry.uses) {
            // Within one category the first use of a word stands, with its weight; other
            // categories may add their own use to the same entry.
            if (use.category == reference.category) {
                log_error("Word " + word + " already exist in category " + category_name(reference.category));
                return false;
            }
        }
        entry.uses.push_back(reference);
        return true;
    }
    // The new entry takes the old head as its next before the head is overwritten, which puts it
    // at the front of the chain. Links are indices because a growing vector would invalidate
    // pointers.
    words_.push_back(WordEntry{word, word_heads_[bucket], {reference}});
    word_heads_[bucket] = static_cast<std::int32_t>(words_.size() - 1);
    return true;
}

void CategoryTables::add_domain(std::string_view text) {
    if (text.find('*') != std::string_view::npos) {
        // The three vectors share one index per template and must grow together, or host_category
        // would test one template by the masks of another.
        templates_.push_back(DomainTemplate{std::string(text), current_});
        template_masks_.push_back(letter_mask(text));
        template_pairs_.push_back(literal_pairs(text));
        return;
    }
    const std::uint32_t bucket = domain_hash(text);
    for (std::int32_t i = domain_heads_[bucket]; i >= 0; i = domains_[static_cast<std::size_t>(i)].next) {
        DomainEntry& entry = domains_[static_cast<std::size_t>(i)];
        if (entry.domain == text) {
            // Unlike a word, a domain listed again moves to the category of the later line.
            entry.category = current_;
            return;
        }
    }
    domains_.push_back(DomainEntry{std::string(text), domain_heads_[bucket], current_});
    domain_heads_[bucket] = static_cast<std::int32_t>(domains_.size() - 1);
}

std::string CategoryTables::category_name(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= categories_.size()) return std::string();
    return categories_[static_cast<std::size_t>(index)].name;
}

int CategoryTables::host_category(std::string_view host) const {
    int result = -1;
    std::size_t longest = 0;
    for (std::int32_t i = domain_heads_[domain_hash(host)]; i >= 0; i = domains_[static_cast<std::size_t>(i)].next) {
        const DomainEntry& entry = domains_[static_cast<std::size_t>(i)];
        if ((result < 0 || entry.domain.size() > longest) && domain_suffix_match(entry.domain, host)) {
            result = entry.category;
            longest = entry.domain.size();
        }
    }
    if (templates_.empty()) return result;
    int priority = result >= 0 ? categories_[static_cast<std::size_t>(result)].priority : 0;
    // A template can only match a host that holds every one of its letters and every pair
    // of adjacent bytes of its literal runs: most are passed over without matching.
    const std::uint32_t host_letters = letter_mask(host);
    std::uint64_t host_pairs = 0;
    bool pairs_taken = false;
    // The masks are walked through a plain pointer, which the compiler keeps in a register.
    const std::uint32_t* const masks = template_masks_.data();
    const std::size_t count = template_masks_.size();
    for (std::size_t t = 0; t < count; ++t) {
        if ((masks[t] & ~host_letters) != 0) continue;
        const DomainTemplate& candidate = templates_[t];
        const int candidate_priority = categories_[static_cast<std::size_t>(candidate.category)].priority;
        // Without a result so far, a template of whatever priority may match.
        if (result >= 0 && candidate_priority <= priority) continue;
        // The host's pairs are computed once, and not before some template has passed the cheaper
        // tests.
        if (!pairs_taken) {
            host_pairs = adjacent_pairs(host);
            pairs_taken = true;
        }
        // Passing this test proves nothing, since pairs share bits; wildcard_match decides.
        if ((template_pairs_[t] & ~host_pairs) != 0) continue;
        if (!wildcard_match(candidate.pattern, host)) continue;
        result = candidate.category;
        priority = candidate_priority;
    }
    return result;
}

// The word must be in lower case, as entries are stored. The pointer leads into words_, so adding
// words or clearing the tables can invalidate it.
const WordEntry* CategoryTables::find_word(std::string_view word, bool exact) const {
    const std::uint32_t bucket = exact ? word_hash(word) : word_prefix_hash(word);
    for (std::int32_t i = word_heads_[bucket]; i >= 0; i = words_[static_cast<std::size_t>(i)].next)
        if (words_[static_cast<std::size_t>(i)].word == word) return &words_[static_cast<std::size_t>(i)];
    return nullptr;
}

void CategoryTables::score_text(std::string_view text, ClassifyResult& result, unsigned options) const {
    result.best = -1;
    // The caller may reuse a result, so each field is reset; scores[i] belongs to categories_[i]
    // from here on.
    result.scores.resize(categories_.size());
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        CategoryScore& score = result.scores[i];
        score.name = categories_[i].name;
        score.score = score.strong = score.weak = score.repeat = 0;
        score.seen.fill(0);
        score.hits.clear();
    }

    // The text ends at its first zero byte; when there is none, find gives npos and the whole text
    // stays.
    text = text.substr(0, text.find('\0'));
    const bool skip_markup = (options & kClassifySkipMarkup) != 0;
    std::size_t position = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint32_t bucket = 0;
    while (next_word(text, position, start, length, bucket)) {
        if (length < kMinWordLength) continue;
        // Just the word directly after the sign is skipped: "nbsp" in "&nbsp;" or "table" in
        // "<table width", where "width" is still scored. The test of start guards the first word
        // of the text.
        if (skip_markup && start > 0 && (text[start - 1] == '&' || text[start - 1] == '<')) continue;
        score_word(text.substr(start, length), start, bucket, result, options);
    }

    int best_score = 0;
    for (std::size_t i = 0; i < categories_.size(); ++i) {
        CategoryScore& score = result.scores[i];
        score.score = category_score(score, categories_[i].min_score);
        if (score.score != 0) log_debug("Category " + score.name + " scored " + std::to_string(score.score) + "%");
        // A category needs 100 percent to qualify, and the strict comparison gives a tie to the
        // earlier one: 120, 120 and 90 leave best at 0.
        if (score.score >= 100 && score.score > best_score) {
            best_score = score.score;
            result.best = static_cast<int>(i);
        }
    }
}

void CategoryTables::score_word(std::string_view word, std::size_t start, std::uint32_t exact_bucket,
                                ClassifyResult& result, unsigned options) const {
    const std::size_t length = word.size();
    // The slot stands for the word when repeats are told from first sightings, so two words whose
    // buckets share a slot count as one. Both loops use it: a word that matches an exact and a
    // prefix entry of one category counts first as new, then as a repeat.
    const std::uint32_t slot = exact_bucket % CategoryScore::kSeenSlots;
    for (std::int32_t i = word_heads_[exact_bucket]; i >= 0; i = words_[static_cast<std::size_t>(i)].next) {
        const WordEntry& entry = words_[static_cast<std::size_t>(i)];
        if (entry.word.size() == length && equals_lowered(entry.word, word.data()))
            count_match(entry, true, slot, start, length, result, options);
    }
    for (std::int32_t i = word_heads_[word_prefix_hash(word)]; i >= 0; i = words_[static_cast<std::size_t>(i)].next) {
        const WordEntry& entry = words_[static_cast<std::size_t>(i)];
        // The length test comes first so that the comparison stays inside the word; a prefix
        // "foot" matches "football" and also "foot" itself.
        if (entry.word.size() <= length && equals_lowered(entry.word, word.data()))
            count_match(entry, false, slot, start, length, result, options);
    }
}

void CategoryTables::count_match(const WordEntry& entry, bool exact, std::uint32_t slot, std::size_t start,
                                 std::size_t length, ClassifyResult& result, unsigned options) const {
    for (const WordRef& use : entry.uses) {
        CategoryScore& score = result.scores[static_cast<std::size_t>(use.category)];
        // A weight 3 word met three times gives strong 2 and repeat 2, which is 18 points and 112
        // percent for a minimum score of 2. Repeats of a weight 1 word add nothing.
        if (score.see(slot)) {
            if (use.weight >= 2) ++score.repeat;
        } else if (use.weight == 1) {
            ++score.weak;
        } else {
            score.strong += use.weight == 3 ? 2 : 1;
        }
        // Repeats are recorded as well, so there can be more hits than counted points; the "*"
        // tells a prefix match from an exact one.
        if (options & kClassifyRecordHits)
            score.hits.push_back(WordHit{start, length, exact ? entry.word : entry.word + "*", use.weight});
    }
}

}  // namespace kelp
