// Signature search over whole HTML pages: a page of markup, scripts and text
// that holds none of the signatures (so the whole page is walked), searched
// with a list of a few hundred to a thousand ad and tracker signatures.
#include <benchmark/benchmark.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "filtering/lists/string_list.h"

namespace {

const char* const kStems[] = {"ad",      "ads",    "banner", "track",  "pixel",  "beacon", "popup",
                              "promo",   "sponsor", "click",  "count",  "stat",   "metric", "affiliate",
                              "partner", "offer",  "leader", "skyscraper", "interstitial", "widget"};
const char* const kSuffixes[] = {"server", "frame", "loader", "tag",  "box",   "zone", "_id", ".js",
                                 ".gif",   ".php",  "-top",   "-side", "unit", "view", "bar", "link"};

std::vector<std::string> make_signatures(std::size_t count) {
    std::vector<std::string> out;
    std::mt19937 random(7);
    for (std::size_t i = 0; out.size() < count; ++i) {
        std::string s;
        switch (i % 4) {
            case 0: s = std::string(kStems[random() % 20]) + kSuffixes[random() % 16]; break;
            case 1: s = std::string("<script src=\"/") + kStems[random() % 20] + std::to_string(random() % 100); break;
            case 2: s = std::string(kStems[random() % 20]) + "_" + kStems[random() % 20] + std::to_string(random() % 10); break;
            default: s = std::string("var ") + kStems[random() % 20] + "Slot" + std::to_string(random() % 1000); break;
        }
        // Mixed case, as users type them.
        if (random() % 3 == 0) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        out.push_back(s);
    }
    return out;
}

// Markup and text with words close to the signatures (shared stems and
// prefixes) but none of them at a word start with a boundary after it.
std::string make_page(std::size_t size) {
    const char* const words[] = {"the",   "news",     "of",     "today",  "shows",   "trackers", "banners",
                                 "admin", "adverbs",  "counting", "statistics", "widgets", "promotion",
                                 "click-through", "partnership", "offering", "leadership", "and", "a",
                                 "wide",  "variety",  "sponsorship", "pixels", "beaconing"};
    const char* const tags[] = {"<div class=\"article-body\">", "</div>\r\n", "<p>", "</p>\r\n",
                                "<a href=\"/section/world/story-", "\">", "</a>", "<span style=\"color:#336\">",
                                "</span>", "<img src=\"/static/photo-", ".jpeg\" width=\"320\" height=\"200\">",
                                "<script>var pageState = { section: 'world', page: ", " };</script>\r\n",
                                "<li><a href=\"#\">", "</a></li>\r\n", "<table><tr><td>", "</td></tr></table>\r\n"};
    std::mt19937 random(11);
    std::string page = "<!DOCTYPE html>\r\n<html><head><title>World news</title></head><body>\r\n";
    while (page.size() < size) {
        page += tags[random() % 17];
        int run = 3 + static_cast<int>(random() % 12);
        for (int i = 0; i < run; ++i) {
            page += words[random() % 24];
            page += (random() % 9 == 0) ? ", " : " ";
        }
        page += std::to_string(random() % 10000);
    }
    page.resize(size);
    return page;
}

void BM_StringListFindInPage(benchmark::State& state) {
    const std::size_t page_size = static_cast<std::size_t>(state.range(0));
    const std::size_t signatures = static_cast<std::size_t>(state.range(1));
    kelp::StringList list;
    for (const std::string& s : make_signatures(signatures)) list.add(s);
    std::string page = make_page(page_size);
    std::string found;
    if (list.find_in_text(page, found)) {
        state.SkipWithError(("the page holds a signature: " + found).c_str());
        return;
    }
    for (auto _ : state) {
        bool hit = list.find_in_text(page, found);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_StringListFindInPage)
    ->Args({64 * 1024, 300})
    ->Args({1024 * 1024, 300})
    ->Args({1024 * 1024, 1000});

// Building the index once for a list, as the first search after loading does.
void BM_StringListFirstSearch(benchmark::State& state) {
    std::vector<std::string> signatures = make_signatures(static_cast<std::size_t>(state.range(0)));
    std::string found;
    for (auto _ : state) {
        kelp::StringList list;
        for (const std::string& s : signatures) list.add(s);
        bool hit = list.find_in_text("a short text", found);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_StringListFirstSearch)->Arg(300)->Arg(1000);

}  // namespace
