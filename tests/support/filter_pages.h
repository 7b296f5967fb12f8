// The filter test kit's "page in, page out": a page lexed by the real HTML lexer, run
// through an HTML chain (as the relay runs it) and written back; and a body read through a
// raw chain. What comes out is the text the browser would get.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/chain_factory.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/core/filter.h"
#include "filtering/html/html_lexer.h"
#include "foundation/streams/memory_stream.h"

namespace kelp::test {

// Every token of the chain over the page, written back; tokens of none are passed over,
// as the relay passes them.
inline std::string page_through(HtmlChain& chain, std::string_view page) {
    MemoryStream body{std::string(page)};
    HtmlLexer lexer(body);
    chain.set_source(lexer);
    std::string out;
    HtmlTokenPtr token;
    while (chain.get_token(token))
        if (token) out += token->to_string();
    return out;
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

// Everything the chain's output gives, after the chain was started.
inline std::string body_through(BodyChain& chain) {
    chain.start();
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = chain.output().read(buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
}

}  // namespace kelp::test
