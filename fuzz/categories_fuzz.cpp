// The category engine on any input: PICS labels read to their end with at most two
// answers, ratings only for the request's own domain; page text classified with every
// option, with scores that follow the formula, hits inside the text and the same scores
// whether hits are recorded or not; the words of the text in order and apart; and host
// lookups that answer a category of the tables or none.
//
// Input: up to the first 0xFF byte a category file, loaded on its own tables (without
// a 0xFF byte a fixed file is used); the rest is the page text, the label and the host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filtering/categories/category_tables.h"
#include "filtering/categories/category_words.h"
#include "filtering/categories/pics_label_parser.h"
#include "filtering/categories/pics_labels.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/url/host_name.h"
#include "foundation/url/url.h"

namespace {

using namespace kelp;

const char* const kFixedFile =
    "category = Gambling\nmin_score = 4\npriority = 2\nwords = casino! poker! bet bonus~ gambl*! odds.\n"
    "domain = bets.example\ndomain = *casino*\ncategory = Sports\nwords = football! goal* team~ match\n"
    "domain = *sport*.example\ncategory = gambling\nwords = casino\n";

void fail(const char* what) {
    std::fprintf(stderr, "categories_fuzz: %s\n", what);
    std::abort();
}

void check_labels(std::string_view text) {
    const Url page("http://www.example.com/dir/page.html");
    PicsLabelParser parser(page, text);
    Url url;
    std::string category;
    int answers = 0;
    while (parser.next_label(url, category)) {
        if (++answers > 2) fail("more than two labels from one text");
        bool known = category.empty();
        for (int severity = 1; severity <= 9; ++severity) known = known || category == pics_category_name(severity);
        if (!known) fail("a category that no severity names");
        category.clear();
    }
    for (const PicsRating& rating : read_pics_label(page, text)) {
        if (rating.category.empty()) fail("a rating without a category");
        if (rating.host != page.host() && !same_base_domain(rating.host, page.host()))
            fail("a rating for a host outside the page's domain");
    }
}

void check_words(std::string_view text) {
    std::size_t position = 0;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t end_of_last = 0;
    while (next_word(text, position, start, length)) {
        if (start < end_of_last || length == 0 || start + length != position || position > text.size())
            fail("words out of order");
        if (word_class(text[start]) != word_tables::start) fail("a word that begins with a separator");
        if (position < text.size() && word_class(text[position]) != word_tables::none) fail("a word cut short");
        end_of_last = position;
    }
}

void check_scores(const CategoryTables& tables, std::string_view text) {
    const std::size_t scored_length = std::min(text.find('\0'), text.size());
    ClassifyResult plain;
    ClassifyResult with_hits;
    for (unsigned options = 0; options < 4; options += 2) {
        ClassifyResult& base = options ? with_hits : plain;
        tables.score_text(text, base, options | kClassifySkipMarkup);
        ClassifyResult other;
        tables.score_text(text, other, options);
        if (base.scores.size() != tables.category_count()) fail("a score missing");
    }
    int best = -1;
    for (std::size_t i = 0; i < plain.scores.size(); ++i) {
        const CategoryScore& score = plain.scores[i];
        const CategoryScore& hit_score = with_hits.scores[i];
        if (score.score != category_score(score, tables.categories()[i].min_score)) fail("score off its formula");
        if (score.score != hit_score.score) fail("recording hits changed a score");
        if (!score.hits.empty()) fail("hits recorded without being asked for");
        for (const WordHit& hit : hit_score.hits) {
            if (hit.offset + hit.length > scored_length) fail("a hit outside the text");
            if (hit.weight < 1 || hit.weight > 3) fail("a hit without a weight");
        }
        if (score.score >= 100 && (best < 0 || score.score > plain.scores[static_cast<std::size_t>(best)].score))
            best = static_cast<int>(i);
    }
    if (best != plain.best) fail("the best category is not the first of the highest score");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\xff');
    CategoryTables tables;
    {
        MemoryStream file(split == std::string_view::npos ? std::string(kFixedFile)
                                                          : std::string(input.substr(0, split)));
        tables.load(file);
    }
    const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

    check_labels(text);
    check_words(text);
    check_scores(tables, text);
    const int category = tables.host_category(text);
    if (category < -1 || category >= static_cast<int>(tables.category_count())) fail("a host category out of range");
    return 0;
}
