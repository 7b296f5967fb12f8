// Anything that gives HTML tokens one at a time: the lexer over a page, and
// every stage of the HTML filter chain.
#pragma once

#include "filtering/html/html_token.h"

namespace kelp {

class TokenSource {
public:
    virtual ~TokenSource() = default;

    // Hands the next token to the caller, who owns it from then on. False when
    // the source is exhausted; a source may also answer true with no token.
    virtual bool get_token(HtmlTokenPtr& out) {
        out.reset();
        return false;
    }
};

}  // namespace kelp
