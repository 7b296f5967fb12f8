// The filter chains that the bodies of a filtered transaction pass on their way through the
// proxy, each behind a seam. The defaults pass every body through unchanged; the filter
// manager replaces them.
#pragma once

#include <memory>
#include <string>

#include "filtering/chains/chain_action.h"
#include "filtering/core/request_context.h"
#include "filtering/html/token_source.h"
#include "foundation/streams/stream.h"

namespace kelp {

// A chain of stream stages over a body (the external programs, the raw filters): the body
// as it leaves the last stage, and the chain's verdict.
class BodyChain {
public:
    BodyChain() = default;
    virtual ~BodyChain();
    BodyChain(const BodyChain&) = delete;
    BodyChain& operator=(const BodyChain&) = delete;

    // The body as the chain hands it on.
    virtual Stream& output() = 0;
    // Lets the stages look at the start of the body before anything is read (raw chains).
    virtual void start() {}
    // Whether a stage may change the body, and so its length.
    virtual bool changes_body() const { return false; }
    // What the chain did, after start.
    virtual ChainAction action() const { return ChainAction::none; }
    // Where a redirecting chain sends the client.
    virtual std::string redirect_url() const { return {}; }
};

// The body itself: a borrowing pass-through over the input.
class PassThroughChain : public BodyChain {
public:
    explicit PassThroughChain(Stream& input) : stream_(input) {}
    Stream& output() override { return stream_; }

private:
    PassThroughStream stream_;
};

// The HTML stages over the tokens of a page; it pulls them from its source.
class HtmlChain : public TokenSource {
public:
    // The lexer over the page, not owned; set before the first token is asked for.
    virtual void set_source(TokenSource& source) = 0;
};

// Hands on every token of its source.
class PassThroughHtmlChain : public HtmlChain {
public:
    void set_source(TokenSource& source) override { source_ = &source; }
    bool get_token(HtmlTokenPtr& out) override;

private:
    TokenSource* source_ = nullptr;
};

class RelaySeams {
public:
    RelaySeams() = default;
    virtual ~RelaySeams();
    RelaySeams(const RelaySeams&) = delete;
    RelaySeams& operator=(const RelaySeams&) = delete;

    // The raw chain of a request body; input is the request body reader, not owned.
    virtual std::unique_ptr<BodyChain> raw_request_chain(RequestContext& context, Stream& input);
    // The external programs over a response body; input is the body reader, not owned.
    virtual std::unique_ptr<BodyChain> external_chain(RequestContext& context, Stream& input);
    // The raw filters after the external programs; input is the external chain's output.
    virtual std::unique_ptr<BodyChain> raw_chain(RequestContext& context, Stream& input);
    // The HTML filters of a page.
    virtual std::unique_ptr<HtmlChain> html_chain(RequestContext& context);
};

}  // namespace kelp
