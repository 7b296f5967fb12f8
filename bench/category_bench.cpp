// The category engine's costs: classifying page text (in bytes per second; the aim is at
// least 200 MB/s per core), the first 20 KiB of a page as the body stage classifies it,
// category_of_host for a cached host (aim: under 200 ns) and for a host that misses 1,000
// domain templates (aim: under 2 us), and the time to first byte of a 1 MiB page that the
// body stage adds (aim: under 1 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/categories/category_detect_body.h"
#include "filtering/chains/raw_filter_chain.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"
#include "tests/support/html_lexing.h"

namespace {

using namespace kelp;

// A fixed pseudo-random sequence, so every run measures the same input.
class Sequence {
public:
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::string word(std::size_t min_length, std::size_t max_length) {
        const std::size_t length = min_length + next() % (max_length - min_length + 1);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + next() % 26);
        return text;
    }

private:
    std::uint32_t state_ = 2024;
};

// Three categories of 80 words each (a fifth of them prefix words, a fifth strong, a
// tenth weak), like a hand-written category file of some size.
std::string category_file(Sequence& random, std::vector<std::string>& category_words) {
    static const char* const names[] = {"Gambling", "Sports", "Shopping"};
    std::string text;
    for (const char* name : names) {
        text += std::string("category = ") + name + "\nmin_score = 12\nwords =";
        for (int i = 0; i < 80; ++i) {
            const std::string word = random.word(4, 9);
            category_words.push_back(word);
            const std::uint32_t kind = random.next() % 10;
            text += " " + word + (kind < 2 ? "*" : "") + (kind >= 2 && kind < 4 ? "!" : kind == 4 ? "~" : "");
        }
        text += "\n";
    }
    return text;
}

// HTML of about `size` bytes: paragraphs of ordinary words with tags, entities and now
// and then a category word.
std::string page_text(Sequence& random, const std::vector<std::string>& category_words, std::size_t size) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) vocabulary.push_back(random.word(2, 10));
    std::string text = "<html><head><title>A page</title></head><body>\n";
    while (text.size() < size) {
        text += "<p class=\"text\">";
        for (int i = 0; i < 40; ++i) {
            const std::uint32_t pick = random.next() % 100;
            if (pick == 0) {
                text += category_words[random.next() % category_words.size()];
            } else if (pick == 1) {
                text += "&nbsp;";
            } else if (pick == 2) {
                text += "<a href=\"/" + vocabulary[random.next() % vocabulary.size()] + ".html\">link</a>";
            } else {
                text += vocabulary[random.next() % vocabulary.size()];
            }
            text += pick % 7 == 0 ? ", " : " ";
        }
        text += "</p>\n";
    }
    text.resize(size);
    return text;
}

struct Fixture {
    CategoryCache cache;
    CategoryDatabase database{&cache};
    std::string megabyte_page;
    std::string stage_page;

    Fixture() {
        Sequence random;
        std::vector<std::string> category_words;
        MemoryStream file(category_file(random, category_words));
        database.load(file);
        megabyte_page = page_text(random, category_words, 1 << 20);
        stage_page = megabyte_page.substr(0, 20480);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ClassifyPageText(benchmark::State& state) {
    Fixture& f = fixture();
    ClassifyResult result;
    for (auto _ : state) benchmark::DoNotOptimize(f.database.classify("", f.megabyte_page, result, kClassifySkipMarkup));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.megabyte_page.size()));
}
BENCHMARK(BM_ClassifyPageText);

// What the body stage adds before the first byte of a page goes on.
void BM_ClassifyBodyStagePart(benchmark::State& state) {
    Fixture& f = fixture();
    ClassifyResult result;
    for (auto _ : state) benchmark::DoNotOptimize(f.database.classify("", f.stage_page, result, kClassifySkipMarkup));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.stage_page.size()));
}
BENCHMARK(BM_ClassifyBodyStagePart);

// The first 4096 bytes of a 1 MiB page that the origin sent at once, read from a raw chain
// as the relay reads it: with the body stage first (it buffers 20 KiB, sniffs the kind and
// classifies the page), and without any member. The difference is the time to first byte
// that the stage adds (aim: under 1 ms).
void first_byte_of_page(benchmark::State& state, bool with_stage) {
    Fixture& f = fixture();
    char first[4096];
    for (auto _ : state) {
        // The whole page has come from the server.
        test::PatternedReadStream input(f.megabyte_page);
        test::FakeRequestContext context("http://www.example.com/page.html");
        context.response_kind = content_type::text_html;
        RawFilterChain chain;
        chain.set_input(&input);
        if (with_stage) chain.append(std::make_unique<CategoryDetectBodyInstance>(context, &f.database));
        chain.start();
        benchmark::DoNotOptimize(chain.output().read(first, sizeof first));
    }
}

void BM_FirstByteOfPageWithoutStages(benchmark::State& state) { first_byte_of_page(state, false); }
BENCHMARK(BM_FirstByteOfPageWithoutStages);

void BM_FirstByteOfPageThroughBodyStage(benchmark::State& state) { first_byte_of_page(state, true); }
BENCHMARK(BM_FirstByteOfPageThroughBodyStage);

// A database of 1,000 templates like "*word*" and "*.word.*" and 5,000 domains.
struct HostTables {
    CategoryCache cache;
    CategoryDatabase database{&cache};
    std::vector<std::string> misses;
    std::string cached_host = "www.cached-host.example.com";

    HostTables() {
        Sequence random;
        std::string text = "category = Listed\n";
        for (int i = 0; i < 5000; ++i) text += "domain = " + random.word(4, 12) + ".com\n";
        text += "category = Patterns\npriority = 3\n";
        for (int i = 0; i < 1000; ++i)
            text += "domain = " + std::string(i % 2 ? "*" : "*.") + random.word(5, 9) + (i % 2 ? "*" : ".*") + "\n";
        MemoryStream file(text);
        database.load(file);
        for (int i = 0; i < 64; ++i)
            misses.push_back("www." + random.word(4, 10) + "." + random.word(3, 8) + ".com");
        cache.put(cached_host, "Listed");
    }
};

HostTables& host_tables() {
    static HostTables tables;
    return tables;
}

void BM_CategoryOfCachedHost(benchmark::State& state) {
    HostTables& t = host_tables();
    for (auto _ : state) benchmark::DoNotOptimize(t.database.category_of_host(t.cached_host));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CategoryOfCachedHost);

void BM_CategoryOfHostMissing1000Templates(benchmark::State& state) {
    HostTables& t = host_tables();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.database.category_of_host(t.misses[i]));
        i = (i + 1) % t.misses.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CategoryOfHostMissing1000Templates);

}  // namespace
