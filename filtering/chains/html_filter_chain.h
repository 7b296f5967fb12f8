// The HTML stages of one page: each member reads from the one before it, the first from
// the chain's source (the lexer over the body), and the chain hands out what the last
// member gives.
#pragma once

#include <memory>
#include <vector>

#include "filtering/chains/html_chain.h"
#include "filtering/chains/html_filter_instance.h"

namespace kelp {

class HtmlFilterChain final : public HtmlFilterInstance, public HtmlChain {
public:
    // Its members read from its source, so a chain within a chain is never handed tokens.
    HtmlFilterChain() : HtmlFilterInstance(nullptr, nullptr) { never_hand(); }
    // The members go in list order, with the tokens they still keep back or queue.
    ~HtmlFilterChain() override;

    // The member reads from the last member so far, or from the chain's source; none is
    // not appended. Members may come before or after the source.
    void append(std::unique_ptr<HtmlFilterInstance> member);
    std::size_t member_count() const { return members_.size(); }

    void set_source(TokenSource* source) override;
    void set_source(TokenSource& source) override { set_source(&source); }
    // What the last member gives, or the source's tokens when there is no member. A member
    // is passed over for the tokens it passes unchanged (HtmlFilterInstance::passing).
    bool next_token(HtmlTokenPtr& out) override {
        if (opaque_) return members_.back()->get_token(out);
        if (idle_) {
            // A token that passes every member, while they hold nothing, changes none of them.
            const bool got = source()->get_token(out);
            if (got && out && passing_[0].passes(*out)) [[likely]]
                return true;
            return hand_on(0, got, out);
        }
        return next_from_members(out);
    }
    bool get_token(HtmlTokenPtr& out) override { return next_token(out); }

private:
    // The next token while some member holds tokens back, or the members' passing sets are
    // not known yet.
    bool next_from_members(HtmlTokenPtr& out);
    // What the source or the member before the one at first gave to the members from first
    // on, each passing it over or handed it.
    bool hand_on(std::size_t first, bool got, HtmlTokenPtr& out);
    // Whether every member holds nothing, and which tokens pass the members from each on.
    void note_members();

    std::vector<std::unique_ptr<HtmlFilterInstance>> members_;
    // No member told which tokens it passes when it was appended: each reads from the one
    // before it, and the chain asks the last.
    bool opaque_ = false;
    // There is a source and every member holds nothing.
    bool idle_ = false;
    // Per member, the tokens that pass it and every member after it (one more at the end,
    // which every token passes), as of their passing sets in seen_: those from known_from_
    // on hold, as no member from there on was called since.
    std::vector<PassingTokens> passing_;
    std::vector<const PassingTokens*> seen_;
    std::size_t known_from_ = unknown;
    // The members from this one on hold nothing and were not called since that was known;
    // unknown when it is not known for any.
    std::size_t clear_from_ = unknown;
    static constexpr std::size_t unknown = ~std::size_t(0);
};

}  // namespace kelp
