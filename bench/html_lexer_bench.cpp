// The HTML lexer: lexing a page and writing every token back, on real and
// made-up pages of 100 KiB and 1 MiB, and on hostile pages whose cost must
// stay linear in their size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_pages.h"
#include "filtering/html/html_lexer.h"

namespace {

using namespace kelp;
using namespace kelp::bench;

// Times a fresh lexer per iteration reading the page and writing each token to a sink that only
// counts, so the check compares lengths, not contents. The page must outlive the call, since the
// source holds just a view of it. Tokens add up over all iterations and are divided at the end to
// give a count per page. The benchmarks differ only in the page they build, and the hostile ones
// also report their size for a linear fit.
void lex_and_write_back(benchmark::State& state, const std::string& page) {
    std::size_t tokens = 0;
    for (auto _ : state) {
        PageStream source(page);
        CountingStream sink;
        HtmlLexer lexer(source);
        HtmlTokenPtr token;
        while (lexer.next_token(token)) {
            token->write_to(sink);
            ++tokens;
        }
        if (sink.written != page.size()) state.SkipWithError("the page did not come back whole");
        benchmark::DoNotOptimize(sink.written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens) / state.iterations());
}

void BM_RealPage1MiB(benchmark::State& state) { lex_and_write_back(state, real_page_1mib()); }
BENCHMARK(BM_RealPage1MiB);

void BM_MadeUpPage100KiB(benchmark::State& state) {
    // Static because the library may call the function several times while it settles the
    // iteration count.
    static const std::string page = made_up_page(100 << 10);
    lex_and_write_back(state, page);
}
BENCHMARK(BM_MadeUpPage100KiB);

void BM_MadeUpPage1MiB(benchmark::State& state) {
    static const std::string page = made_up_page(1 << 20);
    lex_and_write_back(state, page);
}
BENCHMARK(BM_MadeUpPage1MiB);

// Hostile pages: the time per byte stays the same as they grow.
void BM_UnterminatedTag(benchmark::State& state) {
    // The quote never closes and no '>' follows, so the attribute value runs to the end of the
    // input.
    const std::string page = "<a title=\"" + std::string(static_cast<std::size_t>(state.range(0)), 'x');
    lex_and_write_back(state, page);
    state.SetComplexityN(state.range(0));
}
// Five sizes from 64 KiB to 16 MiB; a cost that grows faster than linearly shows as a poor fit.
BENCHMARK(BM_UnterminatedTag)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

void BM_UnterminatedComment(benchmark::State& state) {
    // Every dash could begin the closing "-->", but no '>' ever comes.
    const std::string page = "<!--" + std::string(static_cast<std::size_t>(state.range(0)), '-');
    lex_and_write_back(state, page);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnterminatedComment)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

void BM_ManyAttributes(benchmark::State& state) {
    std::string page = "<div";
    for (std::int64_t i = 0; i < state.range(0); ++i) page += " a" + std::to_string(i) + "=1";
    page += ">";
    lex_and_write_back(state, page);
    // N counts attributes here, not bytes; one takes 5 bytes for a0 and 10 for a262143.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyAttributes)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_UnterminatedScript(benchmark::State& state) {
    // Each '<' could begin the "</script>" that never arrives.
    const std::string page = "<script>" + std::string(static_cast<std::size_t>(state.range(0)), '<');
    lex_and_write_back(state, page);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnterminatedScript)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

}  // namespace
