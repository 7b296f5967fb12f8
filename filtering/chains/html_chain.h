// The HTML stages over the tokens of a page, as the relay drives them: it asks the chain
// for tokens, and the chain pulls them from its source.
#pragma once

#include "filtering/html/token_source.h"

namespace kelp {

class HtmlChain : public TokenSource {
public:
    // The lexer over the page, not owned; set before the first token is asked for.
    virtual void set_source(TokenSource& source) = 0;
    // Whether a stage may change the page, and so its length.
    virtual bool changes_body() const { return true; }
};

// Hands on every token of its source.
class PassThroughHtmlChain : public HtmlChain {
public:
    void set_source(TokenSource& source) override { source_ = &source; }
    bool get_token(HtmlTokenPtr& out) override;
    // The tokens give the page back byte for byte.
    bool changes_body() const override { return false; }

private:
    TokenSource* source_ = nullptr;
};

}  // namespace kelp
