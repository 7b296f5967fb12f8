// A filter instance of the HTML stage: a token source that pulls the page's tokens from the
// stage before it and hands them on, changed, dropped, or with tokens of its own added.
//
// A stage writes its processing in next_token: read_token for the next token (peek_token to
// look one further), return it (changed or not), or discard it and read on; to add tokens,
// return one and queue the others, which get_token hands out before it asks next_token
// again. A stage may hand on no token (true with none): the stages after it and the relay
// pass over it. A stage that must see a stretch of the page before it decides keeps the
// tokens in a TokenHoldBack, whose budget bounds what any page can make it hold.
#pragma once

#include <deque>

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
        if (queue_.empty()) return next_token(out);
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

    // The kept-back token, else the source's next one. False, with none, once the instance
    // has blocked, without a source, or when the source is exhausted; true with none when
    // the source handed on none.
    bool read_token(HtmlTokenPtr& out) {
        out.reset();
        if (action() == ChainAction::blocked || !source_) return false;
        if (!peeked_) return source_->get_token(out);
        out = std::move(peeked_);
        return true;
    }
    // The next token without taking it: it stays kept back (owned by the instance) for the
    // next read_token. Tokens of none that the source hands on are passed over. Null when
    // blocked, without a source or at the end.
    HtmlToken* peek_token();

    static void discard_token(HtmlTokenPtr& token) { token.reset(); }
    // To the back or the front of the output queue; none is not queued.
    void queue_token(HtmlTokenPtr token);
    void queue_token_front(HtmlTokenPtr token);
    // The front of the output queue; false with none when it is empty.
    bool pop_queued(HtmlTokenPtr& out);
    void clear_queue() { queue_.clear(); }
    std::size_t queued_count() const { return queue_.size(); }

protected:
    TokenSource* source() const { return source_; }

private:
    TokenSource* source_ = nullptr;
    HtmlTokenPtr peeked_;
    std::deque<HtmlTokenPtr> queue_;
};

}  // namespace kelp
