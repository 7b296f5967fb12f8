// PICS labels: the tokens, well-formed and malformed labels of the SafeSurf and ICRA
// vocabularies, the severities of each vocabulary, and a label applied to a transaction,
// whose rating of another site stays with the request's host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/pics_label_parser.h"
#include "filtering/categories/pics_labels.h"
#include "filtering/core/request_context.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

const Url kPage("http://www.example.com/dir/page.html");

// The tokens after those that the constructor reads for the start ("(" and the version).
std::vector<std::string> tokens_of(std::string_view text) {
    PicsLabelParser parser(kPage, text);
    std::vector<std::string> tokens;
    std::string_view token;
    while (parser.next_token(token)) tokens.emplace_back(token);
    return tokens;
}

// "host category" for each label read, the way a label is applied: until next_label
// answers false or gives no category.
std::vector<std::string> labels_of(std::string_view text) {
    PicsLabelParser parser(kPage, text);
    std::vector<std::string> labels;
    Url url;
    std::string category;
    for (int calls = 0; calls < 10 && parser.next_label(url, category) && !category.empty(); ++calls) {
        labels.push_back(url.host() + " " + category);
        category.clear();
    }
    return labels;
}

TEST(PicsTokens, StringsParenthesesAndRuns) {
    // The constructor reads "(" and the version; the rest follows.
    EXPECT_EQ(tokens_of("(PICS-1.1 \"http://a b/\"l(r)  x\ty\"z\n\"open"),
              (std::vector<std::string>{"http://a b/", "l", "(", "r", ")", "x", "y\"z", "open"}));
    EXPECT_EQ(tokens_of("( pics \"\" ) "), (std::vector<std::string>{"", ")"}));
    EXPECT_EQ(tokens_of(""), std::vector<std::string>{});
}

TEST(PicsLabels, WellFormedAndMalformedLabels) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" labels ratings (SS~~000 8))",
         {"www.example.com Adult"}},
        {"(pics-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~00a 2))", {"www.example.com Gambling"}},
        // A service that is not an http:// URL is ignored.
        {"(PICS-1.1 \"https://www.classify.org/safesurf/\" l r (ss~~000 8))", {}},
        {"(PICS-1.1 www.classify.org/safesurf/ l r (ss~~000 8))", {}},
        // Two ratings lists, severities 5 and 9: Adult once.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~00a 3) "
         "\"http://www.classify.org/safesurf/\" l r (ss~~002 9))",
         {"www.example.com Adult"}},
        // A ratings list that is not closed yields nothing.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 8", {}},
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000", {}},
        // A ratings value other than "(" ends the label.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r ss~~000 8)", {}},
        // Not a PICS label, or no "labels" keyword.
        {"(PICT-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 8))", {}},
        {"PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 8))", {}},
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" r (ss~~000 8))", {}},
        {"", {}},
        // A rating value must be one character.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 10))", {}},
        // ICRA: the real identifiers end in ".html"; "for" names the rated URL.
        {"(pics-1.1 \"http://www.icra.org/ratingsv02.html\" l gen true for \"http://example.com\" "
         "r (nz 1 vz 1 lz 1 oz 1 cz 1))",
         {}},
        {"(pics-1.1 \"http://www.icra.org/ratingsv02.html\" l gen true for \"http://shop.example.com/\" "
         "r (nz 1 na 1))",
         {"shop.example.com Adult"}},
        {"(pics-1.1 \"http://www.icra.org/ratingsv02.html\" l for \"/other/page\" r (od 1))",
         {"www.example.com Gambling"}},
        {"(pics-1.1 \"http://www.icra.org/ratingsv03.html\" l r (od 1))", {"www.example.com Weapons"}},
        {"(pics-1.1 \"http://www.icra.org/ratingsv01.html\" l r (v 1 n 0))", {"www.example.com Hate"}},
        // An unknown service rates everything 0.
        {"(pics-1.1 \"http://ratings.example/v1\" l r (ss~~000 9 n 1))", {}},
        // After a list, reading goes on in pairs: a second "r" list left open at the end
        // answers without a category, a stray tail does not matter.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 9) r (ss~~000 9", {}},
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 9) l r (ss~~000 9",
         {"www.example.com Adult"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(labels_of(text), expected) << text;
}

TEST(PicsSeverity, TheRulesOfEachVocabulary) {
    using V = PicsVocabulary;
    struct Case {
        V vocabulary;
        const char* name;
        const char* value;
        int severity;
    };
    const Case cases[] = {
        {V::safesurf, "ss~~000", "7", 9}, {V::safesurf, "ss~~000", "6", 0}, {V::safesurf, "ss~~001", "8", 9},
        {V::safesurf, "ss~~001", "7", 0}, {V::safesurf, "ss~~002", "5", 9}, {V::safesurf, "ss~~009", "5", 9},
        {V::safesurf, "ss~~003", "4", 9}, {V::safesurf, "ss~~007", "5", 8}, {V::safesurf, "ss~~008", "6", 6},
        {V::safesurf, "ss~~00a", "2", 5}, {V::safesurf, "ss~~00a", "1", 0}, {V::safesurf, "ss~~00b", "9", 0},
        {V::safesurf, "ss~~000", "0", 0}, {V::safesurf, "ss~~000", "x", 0}, {V::safesurf, "ss~~0000", "9", 0},
        {V::icra01, "l", "1", 9},         {V::icra01, "s", "2", 9},         {V::icra01, "v", "1", 8},
        {V::icra01, "v", "0", 0},         {V::icra01, "x", "1", 0},         {V::icra01, "la", "1", 0},
        {V::icra02, "la", "1", 9},        {V::icra02, "lz", "1", 0},        {V::icra02, "ni", "1", 9},
        {V::icra02, "nj", "1", 0},        {V::icra02, "va", "1", 9},        {V::icra02, "oa", "1", 3},
        {V::icra02, "ob", "1", 4},        {V::icra02, "oc", "1", 6},        {V::icra02, "od", "1", 5},
        {V::icra02, "oe", "1", 7},        {V::icra02, "of", "1", 8},        {V::icra02, "oh", "1", 9},
        {V::icra02, "og", "1", 0},        {V::icra02, "l", "1", 0},         {V::icra02, "oa", "0", 0},
        {V::icra, "l", "1", 9},           {V::icra, "v", "1", 8},           {V::icra, "sa", "1", 9},
        {V::icra, "vb", "1", 8},          {V::icra, "vz", "1", 0},          {V::icra, "od", "1", 7},
        {V::icra, "oe", "1", 5},          {V::icra, "oh", "1", 8},          {V::icra, "xd", "1", 1},
        {V::icra, "xe", "1", 2},          {V::icra, "of", "1", 0},          {V::none, "l", "1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pics_severity(c.vocabulary, c.name, c.value), c.severity)
            << static_cast<int>(c.vocabulary) << " " << c.name << " " << c.value;
    EXPECT_EQ(pics_vocabulary("http://www.icra.org/ratingsv01.html"), V::icra01);
    EXPECT_EQ(pics_vocabulary("http://www.icra.org/ratingsv02.html"), V::icra02);
    EXPECT_EQ(pics_vocabulary("http://www.icra.org/ratingsv03.html"), V::icra);
    EXPECT_EQ(pics_vocabulary("http://www.ICRA.org/ratingsv01.html"), V::none);
    EXPECT_EQ(pics_category_name(0), "");
    EXPECT_EQ(pics_category_name(1), "Sports");
    EXPECT_EQ(pics_category_name(9), "Adult");
    EXPECT_EQ(pics_category_name(10), "");
}

TEST(PicsLabels, MalformedLabelsOfAnySizeEndPromptly) {
    // Each of these would take hours if a token were read more than a bounded number of times.
    const std::string big(1 << 20, '(');
    const std::string patterns[] = {
        "(PICS-1.1 \"http://x/\" l r (" + big,
        "(PICS-1.1 \"http://x/\" l " + std::string(1 << 20, '"'),
        "(PICS-1.1 \"http://x/\" l " + std::string(1 << 20, ' ') + "r",
        "(PICS-1.1 \"http://x/\" " + std::string(1 << 20, 'x'),
    };
    for (const std::string& text : patterns) EXPECT_TRUE(labels_of(text).empty());
}

// The transaction as the stages see it, with only the request URL filled in.
class LabelledTransaction : public RequestContext {
public:
    explicit LabelledTransaction(std::string url) : url_(std::move(url)) {}
    Url request_url() const override { return url_; }
    Url referrer_url() const override { return Url(); }
    std::string user_name() const override { return std::string(); }
    std::string request_content_type() const override { return std::string(); }
    std::string response_content_type() const override { return std::string(); }
    bool is_addressed_to_proxy(const Url&) const override { return false; }
    std::string absolute_admin_url(std::string_view text) const override { return std::string(text); }
    std::string local_file_for(const Url&) const override { return std::string(); }

private:
    Url url_;
};

TEST(ApplyPicsLabel, SetsThePageCategoryAndCachesItForASiteOfTheSameDomainOnly) {
    struct Case {
        const char* rated;
        const char* cached_host;
    };
    const Case cases[] = {
        {"http://bank.example/", "www.example.com"},
        {"http://shop.example.com/", "shop.example.com"},
        {"http://example.com/", "example.com"},
        {"http://www.example.com.evil.org/", "www.example.com"},
        {"/relative", "www.example.com"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        CategoryCache cache;
        LabelledTransaction transaction("http://www.example.com/page");
        const std::string label = std::string("(PICS-1.1 \"http://www.classify.org/safesurf/\" l for \"") + c.rated +
                                  "\" r (ss~~000 9))";
        apply_pics_label(transaction, label, cache);
        EXPECT_EQ(transaction.content_category(), "Adult") << c.rated;
        EXPECT_EQ(cache.size(), 1u) << c.rated;
        std::string category;
        EXPECT_TRUE(cache.get(c.cached_host, category)) << c.rated;
        EXPECT_EQ(category, "Adult");
        EXPECT_TRUE(log.has_line_ending("DEBUG: PICS-label category: Adult"));
    }
}

TEST(ApplyPicsLabel, ALabelWithoutARatingChangesNothing) {
    CategoryCache cache;
    LabelledTransaction transaction("http://www.example.com/page");
    apply_pics_label(transaction, "(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 1))", cache);
    apply_pics_label(transaction, "not a label", cache);
    EXPECT_EQ(transaction.content_category(), "");
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace kelp
