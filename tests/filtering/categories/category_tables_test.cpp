// One loaded category file: categories and their settings, word signs and forms, stop
// words, domains and templates with priorities, the checksum, and the score of page
// texts at the boundaries of the formula.
#include "filtering/categories/category_tables.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/streams/memory_stream.h"
#include "foundation/text/crc32.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

// Loads short category texts into CategoryTables and asks the result three kinds of question:
// which entry a word has, which category a host falls in, and how a page text scores. The tables
// are only read once load() has returned, so several questions can go to the same ones. Categories
// are numbered in the order the file first names them; word uses refer to that number, and the
// scores follow the same order. The Scoring fixture keeps the default min_score of 10, on which
// its worked numbers rest.
CategoryTables load_text(const std::string& text) {
    CategoryTables tables;
    MemoryStream in(text);
    tables.load(in);
    return tables;
}

// The category name of the host, empty for none.
std::string host_category_name(const CategoryTables& tables, std::string_view host) {
    // category_name() gives an empty name for a number outside the table, so a host without a
    // category needs no case of its own.
    return tables.category_name(tables.host_category(host));
}

ClassifyResult scored(const CategoryTables& tables, std::string_view text, unsigned options = 0) {
    ClassifyResult result;
    tables.score_text(text, result, options);
    return result;
}

// "w1 w2 ... wn" of n made-up words "<stem>a", "<stem>b", ...
std::string word_run(const std::string& stem, int n) {
    std::string text;
    // Gives "zqa zqb zqc " for the stem "zq" and 3. The count must not pass 26, or the characters
    // after 'z' would no longer be letters.
    for (int i = 0; i < n; ++i) text += stem + static_cast<char>('a' + i) + " ";
    return text;
}

TEST(CategoryFile, WithoutCategoryLinesEverythingBelongsToThePlaceholder) {
    const CategoryTables tables = load_text("word = walk\ndomain = example.com\n");
    ASSERT_EQ(tables.category_count(), 1u);
    EXPECT_EQ(tables.category_name(0), "Unknown");
    ASSERT_NE(tables.find_word("walk", true), nullptr);
    EXPECT_EQ(tables.find_word("walk", true)->uses.at(0).category, 0);
    EXPECT_EQ(host_category_name(tables, "www.example.com"), "Unknown");
    // Numbers past the end and below zero both give an empty name instead of reading outside the
    // list.
    EXPECT_EQ(tables.category_name(1), "");
    EXPECT_EQ(tables.category_name(-1), "");
}

TEST(CategoryFile, CategoriesAreNamedIgnoringCaseAndKeepTheirFirstSpelling) {
    const CategoryTables tables = load_text(
        "category = Gambling\nmin_score = 20\ncategory = News\ncategory = GAMBLING\npriority = 3\n"
        "category = unknown\nmin_score = 5\ncategory = Unknown\n");
    // The third category line selects Gambling again, so priority 3 lands there beside its
    // min_score of 20. The placeholder is not counted once the file names categories of its own.
    ASSERT_EQ(tables.category_count(), 3u);
    EXPECT_EQ(tables.categories()[0].name, "Gambling");
    EXPECT_EQ(tables.categories()[0].min_score, 20);
    EXPECT_EQ(tables.categories()[0].priority, 3);
    EXPECT_EQ(tables.categories()[1].name, "News");
    // A category called "Unknown" in the file is an ordinary one, selected again as such.
    EXPECT_EQ(tables.categories()[2].name, "unknown");
    EXPECT_EQ(tables.categories()[2].min_score, 5);
}

TEST(CategoryFile, MinScoreAndPriorityOutsideTheirRangesChangeNothing) {
    struct Case {
        const char* line;
        int min_score;
        int priority;
    };
    // Each row has one setting line and the two values expected after it; 10 and 0 are the
    // defaults. Numbers follow the C prefixes, so "0x20" is 32 and "010" is octal 8. A refused
    // value leaves the default and is not moved to the nearest limit.
    const Case cases[] = {
        {"min_score = 0", 10, 0},      {"min_score = 1001", 10, 0}, {"min_score = 1000", 1000, 0},
        {"min_score = 0x20", 32, 0},   {"min_score = 010", 8, 0},   {"min_score = many", 10, 0},
        {"min_score =", 10, 0},        {"priority = 11", 10, 0},    {"priority = 10", 10, 10},
        {"priority = 0", 10, 0},       {"priority = -1", 10, 0},    {"priority = 1", 10, 1},
    };
    for (const Case& c : cases) {
        const CategoryTables tables = load_text(std::string("category = A\n") + c.line + "\n");
        EXPECT_EQ(tables.categories()[0].min_score, c.min_score) << c.line;
        EXPECT_EQ(tables.categories()[0].priority, c.priority) << c.line;
    }
}

TEST(CategoryFile, WordSignsSetPrefixFormsAndWeight) {
    // The signs follow the word: '*' makes it a prefix, '.' stops its forms, '!' gives weight 3
    // and '~' weight 1, with 2 for no sign. A comma separates words just as a space does.
    const CategoryTables tables = load_text("category = A\nwords = walk, run*! foo. lazy~ jump.! fly*~ go!* Bold!\n");
    struct Case {
        const char* word;
        bool exact;
        int weight;
        bool forms;
    };
    // The forms flag only records that no '.' was given. It is true for the prefix words "run" and
    // "fly" as well, although no forms are added for them.
    const Case cases[] = {
        {"walk", true, 2, true},  {"walks", true, 2, true}, {"walked", true, 2, true}, {"walking", true, 2, true},
        {"run", false, 3, true},  {"foo", true, 2, false},  {"lazy", true, 1, true},   {"lazies", true, 1, true},
        {"jump", true, 3, false}, {"fly", false, 1, true},  {"bold", true, 3, true},   {"bolds", true, 3, true},
    };
    for (const Case& c : cases) {
        // The second argument chooses between exact and prefix entries, which are looked up
        // separately: "run*" is found only with false.
        const WordEntry* entry = tables.find_word(c.word, c.exact);
        ASSERT_NE(entry, nullptr) << c.word;
        ASSERT_EQ(entry->uses.size(), 1u) << c.word;
        EXPECT_EQ(entry->uses[0].weight, c.weight) << c.word;
        EXPECT_EQ(entry->uses[0].exact, c.exact) << c.word;
        EXPECT_EQ(entry->uses[0].forms, c.forms) << c.word;
    }
    // No forms for a prefix word or after '.'; a '*' after '!' is no sign, and "go" is
    // too short anyway.
    for (const char* word : {"runs", "foos", "jumped", "flies", "go", "goes"})
        EXPECT_EQ(tables.find_word(word, true), nullptr) << word;
    EXPECT_EQ(tables.find_word("run", true), nullptr);
    EXPECT_EQ(tables.find_word("go", false), nullptr);
}

TEST(CategoryFile, FormsKeepTheWeightOfTheirWordAndComeAfterTheLine) {
    const CategoryTables tables = load_text("category = A\nwords = bet! chip~ chips\n");
    EXPECT_EQ(tables.find_word("bets", true)->uses[0].weight, 3);
    EXPECT_EQ(tables.find_word("betting", true)->uses[0].weight, 3);
    // "chips" was written itself before the forms of "chip" were added.
    EXPECT_EQ(tables.find_word("chips", true)->uses[0].weight, 2);
}

TEST(CategoryFile, ShortWordsAndStopWordsAreNotAdded) {
    // Three letters are enough, as "abc" shows, and two are not. Stop words are compared whole, so
    // "theirs" passes although it begins with one.
    const CategoryTables tables = load_text("category = A\nwords = ab the with abc their theirs\n");
    for (const char* word : {"ab", "the", "with", "their"}) EXPECT_EQ(tables.find_word(word, true), nullptr) << word;
    EXPECT_NE(tables.find_word("abc", true), nullptr);
    EXPECT_NE(tables.find_word("theirs", true), nullptr);
}

TEST(CategoryFile, AWordRepeatedInOneCategoryIsReportedAndKeepsItsFirstWeight) {
    // The report is written while the text loads, so the capture has to exist before the tables
    // do.
    test::LogCapture log;
    const CategoryTables tables =
        load_text("category = A\nwords = poker. poker.!\ncategory = B\nwords = poker.~\n");
    const WordEntry* entry = tables.find_word("poker", true);
    ASSERT_NE(entry, nullptr);
    // One entry holds a use for each category. The same word in B is therefore no repeat and has
    // its own weight.
    ASSERT_EQ(entry->uses.size(), 2u);
    EXPECT_EQ(entry->uses[0].category, 0);
    EXPECT_EQ(entry->uses[0].weight, 2);
    EXPECT_EQ(entry->uses[1].category, 1);
    EXPECT_EQ(entry->uses[1].weight, 1);
    int reports = 0;
    for (const std::string& line : log.lines())
        if (line.find("ERROR: Word poker already exist in category A") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
}

TEST(CategoryFile, ChecksumCoversTheKeysAndValuesOfTheSixKeysOnly) {
    // Values count even when they have no effect: 9999 is out of range, and "x" and "y" are too
    // short to become words. The comment line, the unknown key and the line without an equals sign
    // do not count.
    const CategoryTables tables = load_text(
        "# a comment = with an equals sign\ncategory = A\nunknown = 1\nmin_score = 9999\nwords = x\n"
        "no equals sign\ndomain = a.com\npriority = 2\nword = y\n");
    std::uint32_t expected = 0;
    // The pieces run through one checksum in file order, key before value, without the equals sign
    // or the spaces around it.
    for (const char* piece : {"category", "A", "min_score", "9999", "words", "x", "domain", "a.com", "priority", "2",
                              "word", "y"})
        expected = crc32_update_text(expected, piece);
    EXPECT_EQ(tables.file_checksum(), expected);
    EXPECT_EQ(load_text("").file_checksum(), 0u);
}

TEST(HostCategory, LongestDomainThenTemplatesOfHigherPriority) {
    const CategoryTables tables = load_text(
        "category = Base\ndomain = example.com\ndomain = moved.org\n"
        "category = Sub\ndomain = shop.example.com\ndomain = com\n"
        "category = Low\ndomain = *example*\ndomain = *.games.*\n"
        "category = High\npriority = 5\ndomain = *casino*\ndomain = *.bets.example.com\n"
        "category = Same\npriority = 5\ndomain = *casino*\n"
        "category = Base\ndomain = moved.org\n"
        "category = Other\ndomain = moved.org\n");
    // Domains match at label boundaries: "myshop.example.com" is not under "shop.example.com" and
    // falls back to "example.com". It also fits "*example*", but that template's priority only
    // equals the domain's, so Base stays. "notexample.com" has no domain at all, and there the
    // template decides. For "bigcasino.org" High and Same both offer priority 5, and the earlier
    // one is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"example.com", "Base"},
        {"www.example.com", "Base"},
        {"shop.example.com", "Sub"},
        {"a.shop.example.com", "Sub"},
        {"myshop.example.com", "Base"},
        {"notexample.com", "Low"},
        // A top-level domain alone never matches: it falls in another bucket.
        {"other.com", ""},
        {"x.games.org", "Low"},
        // A template of a higher priority wins over an exact domain, an equal one does not.
        {"casino.example.com", "High"},
        {"www.bets.example.com", "High"},
        {"bigcasino.org", "High"},
        // A later line moves a domain to its category.
        {"moved.org", "Other"},
        {"nothing.here", ""},
        {"", ""},
    };
    for (const auto& [host, category] : cases) EXPECT_EQ(host_category_name(tables, host), category) << host;
}

TEST(HostCategory, EqualPrioritiesKeepTheEarlierResult) {
    const CategoryTables tables = load_text(
        "category = First\ndomain = site.com\ndomain = *poker*\ncategory = Second\ndomain = *site*\n"
        "domain = *poker*\n");
    EXPECT_EQ(host_category_name(tables, "www.site.com"), "First");
    // Three templates fit this host, all with priority 0, and the first one tried stays. Writing
    // "*poker*" again under another category does not move it, unlike an exact domain, which goes
    // to the last category that lists it.
    EXPECT_EQ(host_category_name(tables, "poker.site.org"), "First");
}

TEST(LetterMask, LettersInEitherCaseOnly) {
    EXPECT_EQ(letter_mask(""), 0u);
    // Bit 0 stands for 'a' in either case and bit 25 for 'z'. Digits, hyphens, dots and stars
    // leave no bit, so a template can be given with its stars.
    EXPECT_EQ(letter_mask("aA-1.*"), 1u);
    EXPECT_EQ(letter_mask("zy"), (1u << 25) | (1u << 24));
    EXPECT_EQ(letter_mask("abcdefghijklmnopqrstuvwxyz"), (1u << 26) - 1);
}

TEST(DomainHash, EveryNameUnderABaseDomainSharesItsBucket) {
    EXPECT_EQ(domain_hash("example.com"), domain_hash("a.b.example.com"));
    // The base domain here has three labels. Were it always the last two, "co.uk" would bring
    // unrelated sites into one bucket.
    EXPECT_EQ(domain_hash("example.co.uk"), domain_hash("www.example.co.uk"));
    EXPECT_NE(domain_hash("com"), domain_hash("example.com"));
    // Bytes above 127 are negative where char is signed; the bucket number must stay inside the
    // table for them too.
    EXPECT_LT(domain_hash("\xff\xff\xff.example.com"), CategoryTables::kDomainBuckets);
}

// The made-up words zqa, zqb, ... fall in distinct slots of the seen sets, apart from the
// other words of the fixture.
class Scoring : public ::testing::Test {
protected:
    // Category A (min_score 10): "strong" (strong), "feeble", "weaka", "weakb" (weak),
    // "casino", the prefix word pre* and the normal words zqa..zqt; B: casino and other,
    // both strong.
    Scoring()
        : tables(load_text("category = A\nwords = strong.! feeble.~ weaka.~ weakb.~ casino. pre* " +
                           word_run("zq", 20) + "\ncategory = B\nwords = casino.! other.!\n")) {}

    int score_of(std::string_view text, const char* category = "A", unsigned options = 0) {
        // The result is kept in a variable because find_score() returns a pointer into it.
        const ClassifyResult result = scored(tables, text, options);
        const CategoryScore* score = result.find_score(category);
        // Tells a category that does not exist (-1) from one that scored nothing (0).
        return score ? score->score : -1;
    }

    CategoryTables tables;
};

TEST_F(Scoring, EmptyAndShortTextsScoreNothing) {
    for (const char* text : {"", "   ", "ab cd ef of to"}) {
        const ClassifyResult result = scored(tables, text);
        EXPECT_EQ(result.best, -1) << text;
        EXPECT_EQ(result.best_category(), "") << text;
        // Each category of the file has a score entry even when no word matched; only best, at -1,
        // says that none was reached.
        ASSERT_EQ(result.scores.size(), 2u);
        for (const CategoryScore& score : result.scores) EXPECT_EQ(score.score, 0) << text;
    }
}

TEST_F(Scoring, TheFormulaAtItsBoundaries) {
    std::string repeated;
    for (int i = 0; i < 20; ++i) repeated += "zqa ";
    const std::string eight = word_run("zq", 8);
    // A normal word gives 8 points and a strong one 16, counting as two. Different weak words add
    // 4 each, at most as many as the strong count, and repeats add 1 each, at most four times that
    // count. The sum times 100 is divided by 80 here and rounded down: 79 points give 98. In the
    // weak word row "strong" counts two, so two of three weak words count: 16 + 8 = 24 points, a
    // score of 30.
    const std::pair<std::string, int> cases[] = {
        {"strong", 20},                // 100 * 16 / 80
        {"feeble weaka", 0},           // weak words alone count nothing
        {repeated, 15},                // 8 + min(19, 4): repetition never reaches a category
        {word_run("zq", 9), 90},       // just misses
        {word_run("zq", 10), 100},     // just reaches
        {eight + "weaka weakb " + eight, 100},                // 64 + 8 + 8
        {eight + "weaka weakb " + word_run("zq", 7), 98},     // 64 + 8 + 7 just misses
        {eight + "weaka weakb weaka weakb " + eight, 100},    // repeated weak words add nothing
        {"strong feeble weaka weakb", 30},                    // weak words only up to the strong count
        {eight + eight + eight + eight + eight + eight, 120},  // repeats count up to 4 * strong
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(score_of(text), expected) << text;
        // A category is chosen from a score of 100 on; 98 still leaves the page without one.
        EXPECT_EQ(scored(tables, text).best_category(), expected >= 100 ? "A" : "") << text;
    }
}

TEST_F(Scoring, EqualScoresKeepTheCategoryDefinedFirst) {
    const CategoryTables two = load_text("category = First\nwords = " + word_run("zq", 15) +
                                         "\ncategory = Second\nwords = " + word_run("zq", 15) + "\n");
    const ClassifyResult result = scored(two, word_run("zq", 15));
    // Fifteen normal words give 120 points, and 100 * 120 / 80 = 150 for both categories.
    EXPECT_EQ(result.scores[0].score, 150);
    EXPECT_EQ(result.scores[1].score, 150);
    EXPECT_EQ(result.best_category(), "First");
}

TEST_F(Scoring, CaseIsIgnoredAndPrefixWordsMatchLongerWords) {
    EXPECT_EQ(score_of("STRONG"), 20);
    EXPECT_EQ(score_of("Prefixed"), 10);
    // A text word shorter than the prefix does not match it.
    EXPECT_EQ(score_of("pr"), 0);
    // One text word matching an exact and a prefix entry of a category counts once, then
    // as a repeat.
    const CategoryTables both = load_text("category = A\nwords = casino. cas*\n");
    const ClassifyResult result = scored(both, "casino");
    EXPECT_EQ(result.scores[0].strong, 1);
    EXPECT_EQ(result.scores[0].repeat, 1);
}

TEST_F(Scoring, MarkupOptionSkipsEntityAndTagNames) {
    // Covers an entity with its semicolon, a tag name, an ampersand in the middle of a word
    // without a semicolon, and a tag named like the strong word. With the option set, none of them
    // may count.
    const std::string text = "&strong; <casino> x&strong <strong>";
    EXPECT_EQ(score_of(text, "B", kClassifySkipMarkup), 0);
    EXPECT_EQ(score_of(text, "A", kClassifySkipMarkup), 0);
    // 26 points: 100 * 26 / 80 is 32.5, rounded down.
    EXPECT_EQ(score_of(text, "A", 0), 32);  // strong (16) + casino (8) + two repeats, of 80
    // Only the names inside the markup are skipped; the text between two tags still counts.
    EXPECT_EQ(score_of("<b>strong</b>", "A", kClassifySkipMarkup), 20);
}

TEST_F(Scoring, HitsRecordEveryMatchWithItsPlace) {
    const std::string text = "Casino and PREFIXES, casino";
    const ClassifyResult result = scored(tables, text, kClassifyRecordHits);
    const CategoryScore* a = result.find_score("a");
    ASSERT_NE(a, nullptr);
    // The second "casino" is recorded too, although it only scores as a repeat, so there can be
    // more hits than different words.
    ASSERT_EQ(a->hits.size(), 3u);
    EXPECT_EQ(a->hits[0].offset, 0u);
    EXPECT_EQ(a->hits[0].word, "casino");
    EXPECT_EQ(a->hits[1].offset, 11u);
    // The length is that of the whole word in the text, 8 for "PREFIXES", while the word is the
    // entry as the file writes it, with its star.
    EXPECT_EQ(a->hits[1].length, 8u);
    EXPECT_EQ(a->hits[1].word, "pre*");
    EXPECT_EQ(a->hits[1].weight, 2);
    EXPECT_EQ(a->hits[2].offset, 21u);
    const CategoryScore* b = result.find_score("B");
    // The same places are recorded again for B, with the weight the word has there.
    ASSERT_EQ(b->hits.size(), 2u);
    EXPECT_EQ(b->hits[0].weight, 3);
    EXPECT_TRUE(scored(tables, text, 0).scores[0].hits.empty());
}

TEST_F(Scoring, ATextIsScoredUpToItsFirstNulByte) {
    // The length 20 is given because a literal alone would end at the zero byte, and the text
    // after it would never reach the scorer.
    const std::string text = std::string("strong\0 casino other", 20);
    EXPECT_EQ(score_of(text), 20);
    // Read to the end, the text would give B two strong words and a score of 40.
    EXPECT_EQ(score_of(text, "B"), 0);
}

}  // namespace
}  // namespace kelp
