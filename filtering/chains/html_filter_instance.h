// A filter instance of the HTML stage: a token source that pulls the page's tokens from the
// stage before it and hands them on, changed, dropped, or with tokens of its own added.
//
// A stage writes its processing in next_token: read_token for the next token (peek_token to
// look one further), return it (changed or not), or discard it and read on; to add tokens,
// return one and queue the others, which get_token hands out before it asks next_token
// again. A stage may hand on no token (true with none): the stages after it and the relay
// pass over it. A stage that must see a stretch of the page before it decides keeps the
// tokens in a TokenHoldBack, whose budget bounds what any page can make it hold.
//
// A stage that tells which tokens it hands on unchanged (set_passing) is passed over by its
// chain for those tokens while it holds none back, and is handed the others (hand) in place
// of reading them from its source: it sees the same tokens in the same order either way.
#pragma once

#include <cstdint>

#include "filtering/chains/passing_tokens.h"
#include "filtering/chains/token_queue.h"
#include "filtering/core/filter_instance.h"
#include "filtering/html/html_token.h"
#include "filtering/html/token_source.h"

namespace kelp {

class HtmlFilterInstance : public FilterInstance, public TokenSource {
public:
    HtmlFilterInstance(const Filter* filter, RequestContext* context) : FilterInstance(filter, context) {}
    // Deletes the kept-back and the queued tokens.
    ~HtmlFilterInstance() override;

    // The source to read from, not owned.
    virtual void set_source(TokenSource* source) { source_ = source; }
    // The stage's processing; the base hands every token on unchanged.
    virtual bool next_token(HtmlTokenPtr& out) { return read_token(out); }

    // A queued token first; else next_token.
    bool get_token(HtmlTokenPtr& out) override {
        if (take_queued(out)) return true;
        return next_token(out);
    }
    // The front of the output queue, as get_token hands it out; false, with out untouched,
    // when the queue is empty.
    bool take_queued(HtmlTokenPtr& out) {
        if (queue_.empty()) return false;
        out = queue_.pop_front();
        return true;
    }

    // The kept-back token, else the source's next one. False, with none, once the instance
    // has blocked, without a source, or when the source is exhausted; true with none when
    // the source handed on none.
    bool read_token(HtmlTokenPtr& out) {
        out.reset();
        if (action() == ChainAction::blocked || !source_) return false;
        if (peeked_) {
            out = std::move(peeked_);
            return true;
        }
        if (handed_ < Handed::nothing) [[unlikely]]
            return take_handed();
        return source_->get_token(out);
    }
    // The next token without taking it: it stays kept back (owned by the instance) for the
    // next read_token. Tokens of none that the source hands on are passed over. Null when
    // blocked, without a source or at the end.
    HtmlToken* peek_token();
    // Keeps back a token that read_token gave, for the next read_token (or peek_token) to give
    // again; nothing is kept back yet.
    void unread_token(HtmlTokenPtr token) { peeked_ = std::move(token); }

    static void discard_token(HtmlTokenPtr& token) { token.reset(); }
    // To the back or the front of the output queue; none is not queued.
    void queue_token(HtmlTokenPtr token) {
        if (token) queue_.push_back(std::move(token));
    }
    void queue_token_front(HtmlTokenPtr token) {
        if (token) queue_.push_front(std::move(token));
    }
    // The front of the output queue; false with none when it is empty.
    bool pop_queued(HtmlTokenPtr& out);
    void clear_queue() { queue_.clear(); }
    std::size_t queued_count() const { return queue_.size(); }

    // For the chain: the tokens that pass the stage unchanged while it holds none back;
    // null when every token is to go through it.
    const PassingTokens* passing() const { return passing_; }
    // Whether the stage keeps or queues no token, has been handed none that it has not read,
    // has not blocked and reads its tokens with read_token.
    bool holds_nothing() const {
        return queue_.empty() && !peeked_ && handed_ == Handed::nothing && action() != ChainAction::blocked;
    }
    // For the chain, while the stage holds nothing: what its source gave (a token, none with
    // true, the end with false), which the stage's next read takes instead of asking its
    // source.
    void hand(bool got, HtmlTokenPtr token) {
        if (!got)
            handed_ = Handed::end;
        else if (token)
            peeked_ = std::move(token);
        else
            handed_ = Handed::none;
    }

protected:
    TokenSource* source() const { return source_; }
    // The tokens that pass the stage unchanged from now on while it holds none back (not
    // owned); null for none.
    void set_passing(const PassingTokens* passing) { passing_ = passing; }
    // For a stage that reads its tokens in a way of its own: it is never handed any.
    void never_hand() { handed_ = Handed::never; }

private:
    enum class Handed : std::uint8_t { none, end, nothing, never };  // the first two are to be read

    // What read_token answers for a handed none or end.
    bool take_handed() {
        const bool got = handed_ == Handed::none;
        handed_ = Handed::nothing;
        return got;
    }

    TokenSource* source_ = nullptr;
    HtmlTokenPtr peeked_;
    Handed handed_ = Handed::nothing;
    const PassingTokens* passing_ = nullptr;
    TokenQueue queue_;
};

}  // namespace kelp
