// The stage of a transaction's request or response head, as the request handler drives
// it: the members change the message in place, the first that acts ends the run.
#pragma once

#include <string>

#include "filtering/chains/chain_action.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"

namespace kelp {

template <typename Message>
class HeaderChain {
public:
    HeaderChain() = default;
    virtual ~HeaderChain() = default;
    HeaderChain(const HeaderChain&) = delete;
    HeaderChain& operator=(const HeaderChain&) = delete;

    // Whether the chain has no member; an empty request chain is not run at all.
    virtual bool empty() const = 0;
    // Runs the members over the message until one acts.
    virtual void process(Message& message) = 0;
    // What the chain did, after process.
    virtual ChainAction action() const = 0;
    // Where a redirecting chain sends the client.
    virtual std::string redirect_url() const = 0;
};

using RequestHeaderChain = HeaderChain<HttpRequest>;
using ResponseHeaderChain = HeaderChain<HttpResponse>;

// A chain without members: it changes nothing and never acts.
template <typename Message>
class EmptyHeaderChain : public HeaderChain<Message> {
public:
    bool empty() const override { return true; }
    void process(Message&) override {}
    ChainAction action() const override { return ChainAction::none; }
    std::string redirect_url() const override { return {}; }
};

}  // namespace kelp
