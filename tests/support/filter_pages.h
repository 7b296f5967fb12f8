// The filter test kit's "page in, page out": a page lexed by the real HTML lexer, run
// through an HTML chain (as the relay runs it) and written back; and a body read through a
// raw chain. What comes out is the text the browser would get.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/chain_factory.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/core/filter.h"
#include "filtering/html/html_lexer.h"
#include "foundation/streams/memory_stream.h"
#include "support/html_lexing.h"

namespace kelp::test {

// Every token of the chain over the body, written back; tokens of none are passed over,
// as the relay passes them.
inline std::string page_through(HtmlChain& chain, Stream& body) {
    HtmlLexer lexer(body);
    chain.set_source(lexer);
    std::string out;
    HtmlTokenPtr token;
    while (chain.get_token(token))
        if (token) out += token->to_string();
    return out;
}

inline std::string page_through(HtmlChain& chain, std::string_view page) {
    MemoryStream body{std::string(page)};
    return page_through(chain, body);
}

// The page through the HTML chain that the factory builds for the transaction.
inline std::string page_through(ChainFactory& chains, RequestContext& context, std::string_view page) {
    const std::unique_ptr<HtmlChain> chain = chains.html_chain(context);
    return page_through(*chain, page);
}

// The page through the filter's HTML instance alone (unchanged when it makes none).
inline std::string page_through(const Filter& filter, RequestContext& context, std::string_view page) {
    HtmlFilterChain chain;
    chain.append(filter.create_html_instance(context));
    return page_through(chain, page);
}

// The page through the filter's HTML instance when it arrives in reads of the sizes given,
// repeated, as a socket hands a page on.
inline std::string page_through(const Filter& filter, RequestContext& context, std::string_view page,
                                std::vector<std::size_t> read_sizes) {
    HtmlFilterChain chain;
    chain.append(filter.create_html_instance(context));
    PatternedReadStream body(page, std::move(read_sizes));
    return page_through(chain, body);
}

// Whether the page comes out of the filter's HTML instance as expected whole, in reads of
// one byte, and cut in two reads at every byte position.
inline ::testing::AssertionResult same_at_every_cut(const Filter& filter, RequestContext& context,
                                                    std::string_view page, std::string_view expected) {
    std::string got = page_through(filter, context, page);
    if (got != expected) return ::testing::AssertionFailure() << "whole page: got \"" << got << "\"";
    got = page_through(filter, context, page, {1});
    if (got != expected) return ::testing::AssertionFailure() << "one-byte reads: got \"" << got << "\"";
    for (std::size_t cut = 1; cut < page.size(); ++cut) {
        got = page_through(filter, context, page, {cut, page.size()});
        if (got != expected)
            return ::testing::AssertionFailure() << "cut after " << cut << " bytes: got \"" << got << "\"";
    }
    return ::testing::AssertionSuccess();
}

// Everything the chain's output gives, after the chain was started.
inline std::string body_through(BodyChain& chain) {
    chain.start();
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = chain.output().read(buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
}

// The next n bytes of the chain's output, fewer only where the body ends: for a body of
// which no more than those may have arrived yet.
inline std::string body_part_through(BodyChain& chain, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const std::size_t part = chain.output().read(out.data() + got, n - got);
        if (part == 0) break;
        got += part;
    }
    out.resize(got);
    return out;
}

}  // namespace kelp::test
