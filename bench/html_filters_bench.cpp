// The page-changing filters on the HTML lexer benchmark's 1 MiB real page: lexed, through
// the Script, Text and Comment Signature Filters with 1,000 signatures each and a Tag Filter
// with 20 rules, and written back, on one core. Once with rules and signatures that act on
// the page, once with ones that touch nothing in it, and the lexer alone for comparison
// and four stages that pass every token (bench/html_filters_bench.sh prints the figures and
// checks them). The count/ runs are for instruction counts only.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "filters/comment_signature_filter.h"
#include "filters/script_signature_filter.h"
#include "filters/tag_filter.h"
#include "filters/text_signature_filter.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;
using namespace kelp::bench;

const std::string& page() { return real_page_1mib(); }

// Keeps what is written, for the check that an untouched page comes back whole.
class StringSink : public Stream {
public:
    std::size_t write(const void* data, std::size_t n) override {
        text.append(static_cast<const char*>(data), n);
        return n;
    }
    std::string text;
};

// 1,000 signatures that no page holds, and the words given.
std::string signature_lines(const std::vector<std::string>& words) {
    std::string lines;
    for (int i = 0; lines.size() < 40000 && i < 1000 - static_cast<int>(words.size()); ++i)
        lines += "string = zq" + std::to_string(i * 7919 % 100000) + (i % 3 ? "-adnet" : "trk.js") + "\r\n";
    for (const std::string& word : words) lines += "string = " + word + "\r\n";
    return lines;
}

std::unique_ptr<Filter> loaded(std::unique_ptr<Filter> filter, const std::string& lines) {
    MemoryStream section("name = Bench\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n" + lines);
    filter->load_section(section);
    return filter;
}

struct FilterSet {
    std::vector<std::unique_ptr<Filter>> filters;
};

// The four filters; `acting` chooses signatures and rules that change the page.
FilterSet filter_set(bool acting) {
    const std::string signatures =
        acting ? signature_lines({"Copyright", "Next:", "Previous", "Table of Contents", "GNU", "Debian"})
               : signature_lines({});
    const std::vector<std::string> acting_rules = {
        "font: strip",          "tt: strip",           "b: strip",          "i: strip",
        "small: delete",        "hr: delete",          "img: setattr alt x", "a: delattr target",
        "body: setattr bgcolor white", "span: delattr class", "td: delattr width", "table: setattr border 0",
        "div: delattr style",   "iframe: delete",      "embed: delete",     "object: delete",
        "blink: strip",         "marquee: strip",      "applet: delete",    "a: setattr rel nofollow",
    };
    const std::vector<std::string> idle_rules = {
        "blink: strip",  "marquee: strip", "bgsound: delete", "embed: delete",   "object: delete",
        "applet: delete", "layer: delete", "ilayer: delete",  "frameset: delete", "frame: delete",
        "iframe: delete", "noembed: strip", "nolayer: strip", "spacer: delete",  "multicol: strip",
        "basefont: delete", "keygen: delete", "isindex: delete", "xmp: strip",    "listing: strip",
    };
    std::string tags;
    for (const std::string& rule : acting ? acting_rules : idle_rules) tags += "tag = " + rule + "\r\n";
    FilterSet set;
    set.filters.push_back(loaded(ScriptSignatureFilter::create(), signatures));
    set.filters.push_back(loaded(TextSignatureFilter::create(), signatures));
    set.filters.push_back(loaded(CommentSignatureFilter::create(), signatures));
    set.filters.push_back(loaded(TagFilter::create(), tags));
    return set;
}

// Lexes the page, runs it through the filters' HTML instances, writes it back.
void filter_page(const FilterSet& set, test::FakeRequestContext& context, Stream& sink) {
    HtmlFilterChain chain;
    for (const auto& filter : set.filters) chain.append(filter->create_html_instance(context));
    write_back_through(chain, page(), sink);
}

void run_filters(benchmark::State& state, bool acting) {
    const FilterSet set = filter_set(acting);
    test::FakeRequestContext context("http://www.example.com/doc/index.html");
    StringSink first;
    filter_page(set, context, first);
    if (!acting && first.text != page()) state.SkipWithError("the page was touched");
    if (acting && first.text == page()) state.SkipWithError("no rule acted on the page");
    for (auto _ : state) {
        CountingStream sink;
        filter_page(set, context, sink);
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
    state.counters["removed_bytes"] = static_cast<double>(page().size() - first.text.size());
}

void BM_LexerAlone(benchmark::State& state) {
    page();
    for (auto _ : state) {
        CountingStream sink;
        write_back_lexed(page(), sink);
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_LexerAlone);

void BM_FiltersActing(benchmark::State& state) { run_filters(state, true); }
BENCHMARK(BM_FiltersActing);

void BM_FiltersUntouchedPage(benchmark::State& state) { run_filters(state, false); }
BENCHMARK(BM_FiltersUntouchedPage);

// Four stages that hand every token on: what the HTML chain costs for four filters before
// they look at a token.
void BM_FourPassingStages(benchmark::State& state) {
    page();
    test::FakeRequestContext context;
    for (auto _ : state) {
        HtmlFilterChain chain;
        for (int i = 0; i < 4; ++i) chain.append(std::make_unique<HtmlFilterInstance>(nullptr, &context));
        CountingStream sink;
        write_back_through(chain, page(), sink);
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_FourPassingStages);

// Fixed page counts, for counting instructions under callgrind (html_filters_bench.sh): what
// 5 pages take beyond 1 page is 4 pages' worth, the setup left out.
BENCHMARK(BM_LexerAlone)->Name("count/lexer")->Iterations(1);
BENCHMARK(BM_LexerAlone)->Name("count/lexer")->Iterations(5);
BENCHMARK(BM_FiltersUntouchedPage)->Name("count/untouched")->Iterations(1);
BENCHMARK(BM_FiltersUntouchedPage)->Name("count/untouched")->Iterations(5);
BENCHMARK(BM_FiltersActing)->Name("count/acting")->Iterations(1);
BENCHMARK(BM_FiltersActing)->Name("count/acting")->Iterations(5);

}  // namespace
