/*
 * Builds the chains that ChainFactory itself supplies. Its methods ignore the request context and
 * return a new chain owned by the caller; the three body chains hand the input on as it is.
 */
#include "filtering/chains/chain_factory.h"

namespace kelp {

BodyChain::~BodyChain() = default;

bool PassThroughHtmlChain::get_token(HtmlTokenPtr& out) {
    // Without a source the token is reset and false returned, so no old token stays in out.
    if (source_) return source_->get_token(out);
    out.reset();
    return false;
}

ChainFactory::~ChainFactory() = default;

std::unique_ptr<RequestHeaderChain> ChainFactory::request_chain(RequestContext&) {
    return std::make_unique<EmptyHeaderChain<HttpRequest>>();
}

std::unique_ptr<ResponseHeaderChain> ChainFactory::response_chain(RequestContext&) {
    return std::make_unique<EmptyHeaderChain<HttpResponse>>();
}

std::unique_ptr<HtmlChain> ChainFactory::html_chain(RequestContext&) {
    return std::make_unique<PassThroughHtmlChain>();
}

// The chain only borrows the input, which must therefore outlive it.
std::unique_ptr<BodyChain> ChainFactory::external_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

std::unique_ptr<BodyChain> ChainFactory::raw_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

std::unique_ptr<BodyChain> ChainFactory::raw_request_chain(RequestContext&, Stream& input) {
    return std::make_unique<PassThroughChain>(input);
}

}  // namespace kelp
