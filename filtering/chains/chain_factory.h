// Where the request handler and the relay get the six chains of a filtered transaction,
// each built for that transaction from its request context. The base builds chains that
// pass everything unchanged; the filter manager's factory builds them from the configured
// filters.
#pragma once

#include <memory>

#include "filtering/chains/body_chain.h"
#include "filtering/chains/header_chain.h"
#include "filtering/chains/html_chain.h"
#include "filtering/core/request_context.h"
#include "foundation/streams/stream.h"

namespace kelp {

class ChainFactory {
public:
    ChainFactory() = default;
    virtual ~ChainFactory();
    ChainFactory(const ChainFactory&) = delete;
    ChainFactory& operator=(const ChainFactory&) = delete;

    // The request head's chain, run before the request is forwarded.
    virtual std::unique_ptr<RequestHeaderChain> request_chain(RequestContext& context);
    // The response head's chain, run before the body is relayed.
    virtual std::unique_ptr<ResponseHeaderChain> response_chain(RequestContext& context);
    // The HTML stages of a page.
    virtual std::unique_ptr<HtmlChain> html_chain(RequestContext& context);
    // The external programs over a response body; input is the body reader, not owned.
    virtual std::unique_ptr<BodyChain> external_chain(RequestContext& context, Stream& input);
    // The raw filters after the external programs; input is the external chain's output.
    virtual std::unique_ptr<BodyChain> raw_chain(RequestContext& context, Stream& input);
    // The raw chain of a request body; input is the request body reader, not owned.
    virtual std::unique_ptr<BodyChain> raw_request_chain(RequestContext& context, Stream& input);
};

}  // namespace kelp
