// The chain of the request head or of the response head: its members run over the message
// in list order until one acts, and the chain reports what that member did. The chain
// itself never blocks or redirects and enters nothing into the block list: the acting
// member did.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filtering/chains/header_chain.h"
#include "filtering/chains/http_filter_instance.h"

namespace kelp {

template <typename Message>
class HttpFilterChain : public HttpFilterInstance<Message>, public HeaderChain<Message> {
public:
    using Member = HttpFilterInstance<Message>;

    HttpFilterChain() : HttpFilterInstance<Message>(nullptr, nullptr) {}
    // The members go in list order.
    ~HttpFilterChain() override {
        for (auto& member : members_) member.reset();
    }

    // At the end; none is not appended.
    void append(std::unique_ptr<Member> member) {
        if (member) members_.push_back(std::move(member));
    }
    std::size_t member_count() const { return members_.size(); }

    bool empty() const override { return members_.empty(); }
    // Members that ran have changed the message in place; members after the acting one
    // never run.
    void process(Message& message) override {
        for (auto& member : members_) {
            if (FilterInstance::action() != ChainAction::none) break;
            member->process(message);
            FilterInstance::copy_action(*member);
        }
    }
    ChainAction action() const override { return FilterInstance::action(); }
    std::string redirect_url() const override { return FilterInstance::redirect_url(); }

private:
    std::vector<std::unique_ptr<Member>> members_;
};

using HttpRequestFilterChain = HttpFilterChain<HttpRequest>;
using HttpResponseFilterChain = HttpFilterChain<HttpResponse>;

}  // namespace kelp
