// Tokens that an HTML stage keeps back while it decides what to do with a stretch of the
// page, within one budget that every stage shares. Once a token takes the held ones past
// the budget the stage gives up on the stretch and hands the tokens on unchanged, as it
// would at the end of the page: no page makes a stage hold more.
#pragma once

#include <cstddef>
#include <deque>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/html/html_token.h"

namespace kelp {

class TokenHoldBack {
public:
    static constexpr std::size_t max_tokens = 512;
    static constexpr std::size_t max_bytes = std::size_t(1) << 20;

    // Keeps the token (none is passed over); false once the held tokens are over the budget.
    bool hold(HtmlTokenPtr token);
    bool over_budget() const { return tokens_.size() > max_tokens || bytes_ > max_bytes; }

    // Every held token to the back of the stage's output queue, in order.
    void release_to(HtmlFilterInstance& stage);
    // Deletes every held token.
    void clear();

    bool empty() const { return tokens_.empty(); }
    std::size_t size() const { return tokens_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::deque<HtmlTokenPtr>& tokens() { return tokens_; }

private:
    std::deque<HtmlTokenPtr> tokens_;
    std::size_t bytes_ = 0;
};

}  // namespace kelp
