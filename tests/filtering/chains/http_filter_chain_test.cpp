// The head chains: members run in order until one acts, each sees what the ones before it
// changed, and the chain reports the acting member's result.
#include "filtering/chains/http_filter_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_request_context.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

// Writes its mark down, adds it to the "X-Seen" header and redirects when told to.
class MarkingMember : public HttpRequestFilterInstance {
public:
    MarkingMember(RequestContext& context, std::vector<std::string>& ran, std::string mark, bool redirects)
        : HttpRequestFilterInstance(nullptr, &context),
          ran_(ran),
          mark_(std::move(mark)),
          redirects_(redirects) {}
    void process(HttpRequest& request) override {
        // The entry is written before the header changes, so it shows only what earlier members
        // left behind: "a" finds no header and notes "a saw ", then "b" notes "b saw a".
        ran_.push_back(mark_ + " saw " + request.header("X-Seen"));
        request.set_header("X-Seen", request.header("X-Seen") + mark_);
        // Redirecting comes last, so the acting member's own header change still stands in the
        // request afterwards.
        if (redirects_) redirect("http://elsewhere.example/" + mark_);
    }

private:
    // Held by reference: the test owns the list and must declare it before the chain, so that it
    // outlives the members writing to it.
    std::vector<std::string>& ran_;
    std::string mark_;
    bool redirects_;
};

// Member "b" redirects, so "c" must neither run nor add its mark. Two entries in `ran` and a
// header of "ab" show that, while the action and the address come from "b".
TEST(HttpFilterChain, RunsUntilAMemberActs) {
    test::RecordingBlockList blocks;
    test::FakeRequestContext context;
    std::vector<std::string> ran;
    HttpRequestFilterChain chain;
    chain.append(std::make_unique<MarkingMember>(context, ran, "a", false));
    chain.append(std::make_unique<MarkingMember>(context, ran, "b", true));
    chain.append(std::make_unique<MarkingMember>(context, ran, "c", false));
    // A null member is ignored: the count stays at 3.
    chain.append(nullptr);
    EXPECT_EQ(chain.member_count(), 3u);
    HttpRequest request;
    chain.process(request);
    EXPECT_EQ(ran, (std::vector<std::string>{"a saw ", "b saw a"}));
    EXPECT_EQ(request.header("X-Seen"), "ab");
    EXPECT_EQ(chain.action(), ChainAction::redirected);
    EXPECT_EQ(chain.redirect_url(), "http://elsewhere.example/b");
    EXPECT_EQ(blocks.entries().size(), 1u) << "the member entered it; the chain adds nothing";
}

TEST(HttpFilterChain, MembersThatOnlyChangeTheMessageLeaveNoAction) {
    test::FakeRequestContext context;
    std::vector<std::string> ran;
    HttpRequestFilterChain chain;
    chain.append(std::make_unique<MarkingMember>(context, ran, "a", false));
    chain.append(std::make_unique<MarkingMember>(context, ran, "b", false));
    HttpRequest request;
    chain.process(request);
    EXPECT_EQ(ran, (std::vector<std::string>{"a saw ", "b saw a"}));
    EXPECT_EQ(chain.action(), ChainAction::none);
    EXPECT_EQ(chain.redirect_url(), "");

    // A chain without members can still be run; it leaves the action at none, as members that
    // never act do.
    HttpResponseFilterChain empty;
    HttpResponse response;
    EXPECT_TRUE(empty.empty());
    empty.process(response);
    EXPECT_EQ(empty.action(), ChainAction::none);
}

}  // namespace
}  // namespace kelp
