// The Content Filter's HTML stage on the HTML lexer benchmark's 1 MiB real page: lexed,
// censored or highlighted for a category of words that the page holds now and then, and
// written back, on one core; the lexer alone for comparison. Every text of the page's body
// is classified, so the difference is the cost of the classification and the marking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench_pages.h"
#include "filtering/categories/category_database.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "filters/content_filter.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;
using namespace kelp::bench;

const std::string& page() { return real_page_1mib(); }

// Words of documentation pages, and a second category that the filter does not select.
void load_categories() {
    MemoryStream file(std::string(
        "category = Docs\nwords = debian! package license! copyright software* system~ manual! "
        "documentation gnu! file* version\n"
        "category = Sports\nwords = football! tennis golf* match\n"));
    category_database().load(file);
}

std::unique_ptr<Filter> content_filter(const char* mode) {
    auto filter = ContentFilter::create();
    MemoryStream section(std::string("name = Bench\r\nenabled = true\r\ninclude = *\r\ncategory = docs\r\nmode = ") +
                         mode + "\r\n");
    filter->load_section(section);
    return filter;
}

void filter_page(benchmark::State& state, const char* mode) {
    load_categories();
    const std::unique_ptr<Filter> filter = content_filter(mode);
    test::FakeRequestContext context("http://www.example.com/doc/index.html");
    context.response_kind = content_type::text_html;
    std::size_t written = 0;
    for (auto _ : state) {
        HtmlFilterChain chain;
        chain.append(filter->create_html_instance(context));
        CountingStream sink;
        write_back_through(chain, page(), sink);
        written = sink.written;
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
    state.counters["added_bytes"] = static_cast<double>(written) - static_cast<double>(page().size());
}

void BM_ContentFilterCensor(benchmark::State& state) { filter_page(state, "censor"); }
BENCHMARK(BM_ContentFilterCensor);

void BM_ContentFilterHighlight(benchmark::State& state) { filter_page(state, "highlight"); }
BENCHMARK(BM_ContentFilterHighlight);

void BM_LexerAlone(benchmark::State& state) {
    for (auto _ : state) {
        CountingStream sink;
        write_back_lexed(page(), sink);
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_LexerAlone);

}  // namespace
