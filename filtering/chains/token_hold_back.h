// Tokens that an HTML stage keeps back while it decides what to do with a stretch of the
// page, within one budget that every stage shares. Once a token takes the held ones past
// the budget the stage gives up on the stretch and hands the tokens on unchanged, as it
// would at the end of the page: no page makes a stage hold more. A stage that holds the
// stretch in its own output queue counts it against the same budget (HoldBackBudget).
#pragma once

#include <cstddef>
#include <deque>

#include "filtering/chains/html_filter_instance.h"
#include "filtering/html/html_token.h"

namespace kelp {

// What a stretch held back has taken of the budget.
class HoldBackBudget {
public:
    static constexpr std::size_t max_tokens = 512;
    static constexpr std::size_t max_bytes = std::size_t(1) << 20;

    // Counts the token; false once the tokens counted are over the budget.
    bool count(const HtmlToken& token) {
        ++tokens_;
        bytes_ += token.text_size();
        return !spent();
    }
    bool spent() const { return tokens_ > max_tokens || bytes_ > max_bytes; }
    void clear() { tokens_ = bytes_ = 0; }
    std::size_t bytes() const { return bytes_; }

private:
    std::size_t tokens_ = 0;
    std::size_t bytes_ = 0;
};

class TokenHoldBack {
public:
    static constexpr std::size_t max_tokens = HoldBackBudget::max_tokens;
    static constexpr std::size_t max_bytes = HoldBackBudget::max_bytes;

    // Keeps the token (none is passed over); false once the held tokens are over the budget.
    bool hold(HtmlTokenPtr token);
    bool over_budget() const { return budget_.spent(); }

    // Every held token to the back of the stage's output queue, in order.
    void release_to(HtmlFilterInstance& stage);
    // Deletes every held token.
    void clear();

    bool empty() const { return tokens_.empty(); }
    std::size_t size() const { return tokens_.size(); }
    std::size_t bytes() const { return budget_.bytes(); }
    std::deque<HtmlTokenPtr>& tokens() { return tokens_; }

private:
    std::deque<HtmlTokenPtr> tokens_;
    HoldBackBudget budget_;
};

}  // namespace kelp
