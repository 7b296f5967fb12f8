// The pages of the HTML benchmarks, and the streams they read them from and write them to:
// the installed documentation pages joined up to a size (the real page), or a made-up page of
// the kind that real sites send when there are too few of them.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/chains/html_filter_chain.h"
#include "filtering/html/html_lexer.h"
#include "foundation/streams/stream.h"

namespace kelp::bench {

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
    // The whole page has arrived.
    bool readable_now() override { return true; }

private:
    std::string_view page_;
};

// A page of the kind that real sites send: markup-heavy, with attributes,
// scripts, styles and comments.
inline std::string made_up_page(std::size_t size) {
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
inline std::string real_page(std::size_t size) {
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

// The real page of 1 MiB that the HTML benchmarks share, made once.
inline const std::string& real_page_1mib() {
    static const std::string page = real_page(1 << 20);
    return page;
}

// The page lexed and each token written to the sink: the lexer alone.
inline void write_back_lexed(std::string_view page, Stream& sink) {
    PageStream source(page);
    HtmlLexer lexer(source);
    HtmlTokenPtr token;
    while (lexer.next_token(token)) token->write_to(sink);
}

// The page lexed, run through the chain's members and each token written to the sink, as the
// relay does; tokens of none are passed over.
inline void write_back_through(HtmlFilterChain& chain, std::string_view page, Stream& sink) {
    PageStream source(page);
    HtmlLexer lexer(source);
    chain.set_source(&lexer);
    HtmlTokenPtr token;
    while (chain.get_token(token))
        if (token) token->write_to(sink);
    chain.set_source(nullptr);
}

}  // namespace kelp::bench
