#include "filtering/chains/html_filter_chain.h"

#include <algorithm>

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
    known_from_ = unknown;
    clear_from_ = unknown;
}

void HtmlFilterChain::set_source(TokenSource* source) {
    HtmlFilterInstance::set_source(source);
    if (!members_.empty()) members_.front()->set_source(source);
    idle_ = false;
    known_from_ = unknown;
    clear_from_ = unknown;
}

void HtmlFilterChain::note_members() {
    const std::unique_ptr<HtmlFilterInstance>* const members = members_.data();
    const std::size_t count = members_.size();
    bool same = passing_.size() == count + 1;
    std::size_t clear_from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const HtmlFilterInstance& member = *members[i];
        same = same && seen_[i] == member.passing();
        if (!member.holds_nothing()) clear_from = i + 1;
    }
    idle_ = source() != nullptr && clear_from == 0;
    clear_from_ = clear_from;
    known_from_ = 0;
    if (same) return;
    seen_.resize(count);
    passing_.assign(count + 1, PassingTokens());
    for (std::size_t i = count; i-- > 0;) {
        seen_[i] = members[i]->passing();
        passing_[i] = passing_[i + 1];
        if (seen_[i])
            passing_[i].look_at_all_of(*seen_[i]);
        else
            passing_[i].look_at_everything();
    }
}

bool HtmlFilterChain::next_from_members(HtmlTokenPtr& out) {
    TokenSource* const from = source();
    if (!from) {
        // Each member finds that it has no source as it would with no chain around it.
        if (members_.empty()) {
            out.reset();
            return false;
        }
        known_from_ = unknown;
        clear_from_ = unknown;
        return members_.back()->get_token(out);
    }
    // The next token comes from the last member that holds tokens back, or from the source;
    // the members after it hold nothing. Those from clear_from_ on held nothing and were not
    // called since.
    std::size_t next = std::min(clear_from_, members_.size());
    while (next > 0 && members_[next - 1]->holds_nothing()) --next;
    bool got = true;
    if (next == 0)
        got = from->get_token(out);
    else if (!members_[next - 1]->take_queued(out))
        got = members_[next - 1]->get_token(out);
    // The members after it were not called since what passes them was known; those before
    // it may have been.
    if (got && out && next >= known_from_ && passing_[next].passes(*out)) {
        known_from_ = next;
        clear_from_ = next;
        return true;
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
