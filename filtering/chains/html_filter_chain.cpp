#include "filtering/chains/html_filter_chain.h"

namespace kelp {

HtmlFilterChain::~HtmlFilterChain() {
    for (auto& member : members_) member.reset();
}

void HtmlFilterChain::append(std::unique_ptr<HtmlFilterInstance> member) {
    if (!member) return;
    if (members_.empty())
        member->set_source(source());
    else
        member->set_source(members_.back().get());
    members_.push_back(std::move(member));
}

void HtmlFilterChain::set_source(TokenSource* source) {
    HtmlFilterInstance::set_source(source);
    if (!members_.empty()) members_.front()->set_source(source);
}

bool HtmlFilterChain::next_token(HtmlTokenPtr& out) {
    if (!members_.empty()) return members_.back()->get_token(out);
    if (TokenSource* from = source()) return from->get_token(out);
    out.reset();
    return false;
}

}  // namespace kelp
