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

bool HtmlFilterInstance::pop_queued(HtmlTokenPtr& out) {
    if (queue_.empty()) {
        out.reset();
        return false;
    }
    out = queue_.pop_front();
    return true;
}

}  // namespace kelp
