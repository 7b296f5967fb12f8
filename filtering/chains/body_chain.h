// A chain of stream stages over a body (the external programs, the raw filters), as the
// relay drives it: the body as it leaves the last stage, and what the chain decided.
#pragma once

#include <string>

#include "filtering/chains/chain_action.h"
#include "foundation/streams/stream.h"

namespace kelp {

class BodyChain {
public:
    BodyChain() = default;
    virtual ~BodyChain();
    BodyChain(const BodyChain&) = delete;
    BodyChain& operator=(const BodyChain&) = delete;

    // The body as the chain hands it on.
    virtual Stream& output() = 0;
    // Lets the stages look at the start of the body before anything is read.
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

}  // namespace kelp
