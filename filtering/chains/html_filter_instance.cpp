#include "filtering/chains/html_filter_instance.h"

namespace kelp {

HtmlFilterInstance::~HtmlFilterInstance() = default;

HtmlToken* HtmlFilterInstance::peek_token() {
    if (action() == ChainAction::blocked || !source_) return nullptr;
    // A handed none is passed over as a none from the source would be.
    if (!peeked_ && handed_ < Handed::nothing && !take_handed()) return nullptr;
    while (!peeked_) {
        if (!source_->get_token(peeked_)) return nullptr;
    }
    return peeked_.get();
}

void HtmlFilterInstance::queue_token(HtmlTokenPtr token) {
    if (token) queue_.push_back(std::move(token));
}

void HtmlFilterInstance::queue_token_front(HtmlTokenPtr token) {
    if (token) queue_.push_front(std::move(token));
}

bool HtmlFilterInstance::pop_queued(HtmlTokenPtr& out) {
    if (queue_.empty()) {
        out.reset();
        return false;
    }
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

}  // namespace kelp
