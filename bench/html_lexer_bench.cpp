// The HTML lexer: lexing a page and writing every token back, on real and
// made-up pages of 100 KiB and 1 MiB, and on hostile pages whose cost must
// stay linear in their size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/html/html_lexer.h"
#include "foundation/streams/stream.h"

namespace {

using namespace kelp;

// Counts what is written and keeps nothing.
class CountingStream : public Stream {
public:
    std::size_t write(const void*, std::size_t n) override {
        written += n;
        return n;
    }
    std::size_t written = 0;
};

// Reads a page held elsewhere, as a socket hands on what arrived, without
// copying the page for every run.
class PageStream : public Stream {
public:
    explicit PageStream(std::string_view page) : page_(page) {}
    std::size_t read(void* buffer, std::size_t n) override {
        n = std::min(n, page_.size());
        std::memcpy(buffer, page_.data(), n);
        page_.remove_prefix(n);
        return n;
    }

private:
    std::string_view page_;
};

// A page of the kind that real sites send: markup-heavy, with attributes,
// scripts, styles and comments.
std::string made_up_page(std::size_t size) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Benchmark page</title><style>body { margin: 0 } .x > a { color: #333 }</style>"
        "<script>window.dataLayer = window.dataLayer || []; function g(){ dataLayer.push(arguments); }"
        " if (a < b && \"</div>\".length) { g('js', new Date()); }</script></head><body class=\"home page\">\n";
    int i = 0;
    while (page.size() < size) {
        page += "<div class=\"card col-md-4\" id=\"card-" + std::to_string(i) +
                "\" data-index=" + std::to_string(i) +
                "><a href=\"/articles/" + std::to_string(i) +
                "/a-rather-long-slug-for-the-article.html\" title='Article' target=_blank>"
                "<img src=\"/img/thumb" + std::to_string(i) +
                ".jpg\" width=120 height=\"80\" alt=\"\"></a>\n<p>Some text of the article, with "
                "<b>bold</b> and <i>italic</i> words &amp; an entity.</p><!-- card end --></div>\n";
        ++i;
    }
    return page + "</body></html>\n";
}

// The installed documentation pages joined up to the size, or a made-up page
// when there are none.
std::string real_page(std::size_t size) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it("/usr/share/doc", error), end; !error && it != end;
         it.increment(error))
        if (it->path().extension() == ".html" && it->is_regular_file(error)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string page;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        page.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (page.size() >= size) break;
    }
    if (page.size() < size / 2) return made_up_page(size);
    page.resize(std::min(page.size(), size));
    return page;
}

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

void BM_RealPage1MiB(benchmark::State& state) {
    static const std::string page = real_page(1 << 20);
    lex_and_write_back(state, page);
}
BENCHMARK(BM_RealPage1MiB);

void BM_MadeUpPage100KiB(benchmark::State& state) {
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
    const std::string page = "<a title=\"" + std::string(static_cast<std::size_t>(state.range(0)), 'x');
    lex_and_write_back(state, page);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnterminatedTag)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

void BM_UnterminatedComment(benchmark::State& state) {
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
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyAttributes)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_UnterminatedScript(benchmark::State& state) {
    const std::string page = "<script>" + std::string(static_cast<std::size_t>(state.range(0)), '<');
    lex_and_write_back(state, page);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnterminatedScript)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Complexity(benchmark::oN);

}  // namespace
