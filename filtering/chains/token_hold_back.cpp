/*
 * Keeps tokens in arrival order while counting them; the token that breaks the budget is kept too,
 * so releasing the stretch loses none.
 */
#include "filtering/chains/token_hold_back.h"

namespace kelp {

bool TokenHoldBack::hold(HtmlTokenPtr token) {
    if (token) {
        budget_.count(*token);
        tokens_.push_back(std::move(token));
    }
    return !over_budget();
}

void TokenHoldBack::release_to(HtmlFilterInstance& stage) {
    for (HtmlTokenPtr& token : tokens_) stage.queue_token(std::move(token));
    clear();
}

void TokenHoldBack::clear() {
    tokens_.clear();
    budget_.clear();
}

}  // namespace kelp
