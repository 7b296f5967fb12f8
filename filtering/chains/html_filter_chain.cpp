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
    opaque_ = (members_.empty() || opaque_) && !member->passing();
    members_.push_back(std::move(member));
    idle_ = false;
}

void HtmlFilterChain::set_source(TokenSource* source) {
    HtmlFilterInstance::set_source(source);
    if (!members_.empty()) members_.front()->set_source(source);
    idle_ = false;
}

void HtmlFilterChain::note_members() {
    idle_ = false;
    if (!source()) return;
    for (const auto& member : members_)
        if (!member->holds_nothing()) return;
    bool same = seen_.size() == members_.size();
    for (std::size_t i = 0; same && i < members_.size(); ++i) same = seen_[i] == members_[i]->passing();
    if (!same) {
        seen_.clear();
        passing_ = PassingTokens();
        for (const auto& member : members_) {
            seen_.push_back(member->passing());
            if (member->passing())
                passing_.look_at_all_of(*member->passing());
            else
                passing_.look_at_everything();
        }
    }
    idle_ = true;
}

bool HtmlFilterChain::next_from_members(HtmlTokenPtr& out) {
    // The next token comes from the last member that holds tokens back, or from the source;
    // the members after it hold nothing.
    std::size_t next = members_.size();
    while (next > 0 && members_[next - 1]->holds_nothing()) --next;
    bool got = false;
    if (next > 0) {
        got = members_[next - 1]->get_token(out);
    } else if (TokenSource* from = source()) {
        got = from->get_token(out);
    } else {
        out.reset();
    }
    return hand_on(next, got, out);
}

bool HtmlFilterChain::hand_on(std::size_t first, bool got, HtmlTokenPtr& out) {
    const std::unique_ptr<HtmlFilterInstance>* const members = members_.data();
    const std::size_t count = members_.size();
    std::uint32_t key = 0;
    bool keyed = false;
    for (std::size_t next = first; next < count; ++next) {
        HtmlFilterInstance& member = *members[next];
        if (got && out) {
            if (const PassingTokens* passing = member.passing()) {
                if (!keyed) {
                    key = PassingTokens::key_of(*out);
                    keyed = true;
                }
                if (passing->passes(key)) continue;
            }
        }
        member.hand(got, std::move(out));
        got = member.get_token(out);
        keyed = false;
    }
    note_members();
    return got;
}

}  // namespace kelp
