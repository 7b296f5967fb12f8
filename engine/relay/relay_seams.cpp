/*
 * Supplies the default chains, which only borrow the stream or token source they read, so that
 * input must outlive the chain.
 */
#include "engine/relay/relay_seams.h"

namespace kelp {

BodyChain::~BodyChain() = default;

// With no source set the page counts as empty: out is cleared and false ends a pull loop such as
// relay_tokens at once.
bool PassThroughHtmlChain::get_token(HtmlTokenPtr& out) {
    if (source_) return source_->get_token(out);
    out.reset();
    return false;
}

RelaySeams::~RelaySeams() = default;

std::unique_ptr<BodyChain> RelaySeams::raw_request_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

std::unique_ptr<BodyChain> RelaySeams::external_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

std::unique_ptr<BodyChain> RelaySeams::raw_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

std::unique_ptr<HtmlChain> RelaySeams::html_chain(RequestContext&) {
    return std::make_unique<PassThroughHtmlChain>();
}

}  // namespace kelp
