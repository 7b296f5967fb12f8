// The Script Filter on the HTML benchmarks' 1 MiB pages, lexed and written back, on one
// core: the real page (documentation, which has few scripts and handlers) and the made-up
// page of the kind real sites send (a script, and a link and handlers in every card), beside
// the lexer alone on each.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_pages.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "filters/script_filter.h"
#include "foundation/streams/memory_stream.h"
#include "tests/support/fake_request_context.h"

namespace {

using namespace kelp;
using namespace kelp::bench;

const std::string& page(bool made_up) {
    static const std::string sites = [] {
        // Every card gets a click handler that opens a page and one that does not.
        std::string page = made_up_page(1 << 20);
        std::string out;
        for (std::size_t at = 0, next; at < page.size(); at = next) {
            next = page.find("<a href=", at + 1);
            if (next == std::string::npos) next = page.size();
            out.append(page, at, next - at);
            if (next < page.size())
                out += "<span onclick=\"popUp('/help.html')\" onmouseover=\"hl(this)\">?</span>";
        }
        return out;
    }();
    return made_up ? sites : real_page_1mib();
}

void run(benchmark::State& state, bool made_up, bool filtered) {
    std::unique_ptr<Filter> filter = ScriptFilter::create();
    MemoryStream section("name = Bench\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n"
                         "eat_scripts = true\r\neat_applets = true\r\neat_objects = true\r\n");
    filter->load_section(section);
    test::FakeRequestContext context("http://www.example.com/doc/index.html");
    const std::string& text = page(made_up);
    std::size_t written = 0;
    for (auto _ : state) {
        HtmlFilterChain chain;
        if (filtered) chain.append(filter->create_html_instance(context));
        CountingStream sink;
        write_back_through(chain, text, sink);
        written = sink.written;
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // Negative where rewritten handlers are longer than the ones they replace.
    state.counters["removed_bytes"] = static_cast<double>(text.size()) - static_cast<double>(written);
}

void BM_LexerAloneRealPage(benchmark::State& state) { run(state, false, false); }
BENCHMARK(BM_LexerAloneRealPage);
void BM_ScriptFilterRealPage(benchmark::State& state) { run(state, false, true); }
BENCHMARK(BM_ScriptFilterRealPage);
void BM_LexerAloneSitePage(benchmark::State& state) { run(state, true, false); }
BENCHMARK(BM_LexerAloneSitePage);
void BM_ScriptFilterSitePage(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_ScriptFilterSitePage);

}  // namespace
