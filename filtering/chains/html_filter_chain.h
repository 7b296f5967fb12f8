// The HTML stages of one page: each member reads from the one before it, the first from
// the chain's source (the lexer over the body), and the chain hands out what the last
// member gives.
#pragma once

#include <memory>
#include <vector>

#include "filtering/chains/html_chain.h"
#include "filtering/chains/html_filter_instance.h"

namespace kelp {

class HtmlFilterChain : public HtmlFilterInstance, public HtmlChain {
public:
    HtmlFilterChain() : HtmlFilterInstance(nullptr, nullptr) {}
    // The members go in list order, with the tokens they still keep back or queue.
    ~HtmlFilterChain() override;

    // The member reads from the last member so far, or from the chain's source; none is
    // not appended. Members may come before or after the source.
    void append(std::unique_ptr<HtmlFilterInstance> member);
    std::size_t member_count() const { return members_.size(); }

    void set_source(TokenSource* source) override;
    void set_source(TokenSource& source) override { set_source(&source); }
    // What the last member gives, or the source's tokens when there is no member.
    bool next_token(HtmlTokenPtr& out) override;
    bool get_token(HtmlTokenPtr& out) override { return next_token(out); }

private:
    std::vector<std::unique_ptr<HtmlFilterInstance>> members_;
};

}  // namespace kelp
