// HTML stages and their chain: tokens passed, looked ahead at, queued and dropped, stages
// that hand on no token or block, and the hold-back budget.
#include "filtering/chains/html_filter_chain.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "filtering/chains/passing_tokens.h"
#include "filtering/chains/token_hold_back.h"
#include "filtering/html/html_tag.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

using test::page_through;

// Hands out text tokens of the given texts and counts how often it was asked.
class TextSource : public TokenSource {
public:
    explicit TextSource(std::deque<std::string> texts) : texts_(std::move(texts)) {}
    bool get_token(HtmlTokenPtr& out) override {
        ++asked;
        if (texts_.empty()) {
            out.reset();
            return false;
        }
        out = std::make_unique<HtmlText>(texts_.front());
        texts_.pop_front();
        return true;
    }
    int asked = 0;

private:
    std::deque<std::string> texts_;
};

std::string text_of(const HtmlTokenPtr& token) { return token ? token->to_string() : "(none)"; }

// Drops every <b> and </b>, hands on nothing in place of <i>, and adds "[" and "]" around
// every <u>.
class EditingStage : public HtmlFilterInstance {
public:
    EditingStage() : HtmlFilterInstance(nullptr, nullptr) {}
    bool next_token(HtmlTokenPtr& out) override {
        while (read_token(out)) {
            if (!out || !out->is_tag()) return true;
            const auto& tag = static_cast<const HtmlTag&>(*out);
            if (tag.name() == "b") {
                discard_token(out);
                continue;
            }
            if (tag.name() == "i") {
                out.reset();
                return true;
            }
            if (tag.name() == "u" && tag.is_start_tag()) {
                queue_token(std::move(out));
                queue_token(std::make_unique<HtmlText>("]"));
                out = std::make_unique<HtmlText>("[");
            }
            return true;
        }
        return false;
    }
};

// Blocks at the first comment.
class BlockingStage : public HtmlFilterInstance {
public:
    explicit BlockingStage(RequestContext& context) : HtmlFilterInstance(nullptr, &context) {}
    bool next_token(HtmlTokenPtr& out) override {
        if (!read_token(out)) return false;
        if (out && out->is_comment()) {
            out.reset();
            block();
        }
        return true;
    }
};

// Looks at tags of one name only (its passing set says so): hands on "[" in place of such a
// tag, queues the tag and as many texts as given, and keeps the token after them back.
class QueueingStage : public HtmlFilterInstance {
public:
    QueueingStage(const std::string& name, int texts)
        : HtmlFilterInstance(nullptr, nullptr), name_(name), texts_(texts) {
        passing_.look_at_tag(name);
        set_passing(&passing_);
    }
    bool next_token(HtmlTokenPtr& out) override {
        if (!read_token(out)) return false;
        if (out && out->is_tag() && static_cast<const HtmlTag&>(*out).name() == name_) {
            queue_token(std::move(out));
            for (int i = 0; i < texts_; ++i) queue_token(std::make_unique<HtmlText>(name_ + std::to_string(i)));
            out = std::make_unique<HtmlText>("[");
            peek_token();
        }
        return true;
    }

private:
    PassingTokens passing_;
    std::string name_;
    int texts_;
};

std::vector<std::unique_ptr<HtmlFilterInstance>> queueing_stages() {
    std::vector<std::unique_ptr<HtmlFilterInstance>> stages;
    stages.push_back(std::make_unique<QueueingStage>("a", 2));
    stages.push_back(std::make_unique<QueueingStage>("b", 0));
    stages.push_back(std::make_unique<HtmlFilterInstance>(nullptr, nullptr));
    stages.push_back(std::make_unique<QueueingStage>("c", 3));
    return stages;
}

// The chain passes a stage over only for tokens it passes while it holds nothing; whichever
// stages hold tokens, and whichever of them is draining its queue, what comes out is what the
// stages give read one from the other.
TEST(HtmlFilterChain, StagesThatQueueAndKeepBackGiveWhatTheyGiveReadOneFromTheOther) {
    for (const std::string page : {"<a>1<b>2<c>3</a>", "<a><a><b><b>x<c><c>", "<c><b><a>t<a><b><c>",
                                   "x<b>y<a>z<c><b>w<a>", "<a><!-- c --><b>text<p><c></c>"}) {
        SCOPED_TRACE(page);
        MemoryStream body{std::string(page)};
        HtmlLexer lexer(body);
        auto direct = queueing_stages();
        TokenSource* from = &lexer;
        for (auto& stage : direct) {
            stage->set_source(from);
            from = stage.get();
        }
        std::string expected;
        HtmlTokenPtr token;
        while (from->get_token(token))
            if (token) expected += token->to_string();

        HtmlFilterChain chain;
        for (auto& stage : queueing_stages()) chain.append(std::move(stage));
        EXPECT_EQ(page_through(chain, page), expected);
    }
}

TEST(HtmlFilterChain, WithoutMembersThePageComesThroughUnchanged) {
    HtmlFilterChain chain;
    const std::string page = "<!DOCTYPE html><p class=x>Text &amp; <!-- c --><script>a<b</script>";
    EXPECT_EQ(page_through(chain, page), page);
}

TEST(HtmlFilterChain, StagesChangeDropAndAddTokensInOrder) {
    HtmlFilterChain chain;
    chain.append(std::make_unique<EditingStage>());
    // A second stage after one that hands on no token gets none, and passes it on.
    chain.append(std::make_unique<HtmlFilterInstance>(nullptr, nullptr));
    EXPECT_EQ(page_through(chain, "<b>bold</b> <i>it</i> <u>under</u>!"), "bold it [<u>]under</u>!");
}

TEST(HtmlFilterChain, MembersMayComeBeforeOrAfterTheSource) {
    TextSource source({"one", "two"});
    HtmlFilterChain chain;
    chain.set_source(&source);
    chain.append(std::make_unique<HtmlFilterInstance>(nullptr, nullptr));
    HtmlTokenPtr token;
    ASSERT_TRUE(chain.get_token(token));
    EXPECT_EQ(text_of(token), "one");
}

TEST(HtmlFilterInstance, PeekingKeepsTheTokenForTheNextRead) {
    TextSource source({"one", "two"});
    HtmlFilterInstance stage(nullptr, nullptr);
    stage.set_source(&source);
    HtmlToken* peeked = stage.peek_token();
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(stage.peek_token(), peeked);
    EXPECT_EQ(source.asked, 1);
    HtmlTokenPtr token;
    ASSERT_TRUE(stage.read_token(token));
    EXPECT_EQ(text_of(token), "one");
    ASSERT_TRUE(stage.read_token(token));
    EXPECT_EQ(text_of(token), "two");
    EXPECT_FALSE(stage.read_token(token));
    EXPECT_EQ(stage.peek_token(), nullptr);
}

TEST(HtmlFilterInstance, QueuedTokensComeFirstInQueueOrder) {
    TextSource source({"next"});
    HtmlFilterInstance stage(nullptr, nullptr);
    stage.set_source(&source);
    stage.queue_token(std::make_unique<HtmlText>("second"));
    stage.queue_token(nullptr);
    stage.queue_token(std::make_unique<HtmlText>("third"));
    stage.queue_token_front(std::make_unique<HtmlText>("first"));
    std::string order;
    HtmlTokenPtr token;
    while (stage.get_token(token)) order += text_of(token) + " ";
    EXPECT_EQ(order, "first second third next ");
}

TEST(HtmlFilterInstance, ABlockedStageEndsThePageForTheStagesAfterIt) {
    test::RecordingBlockList blocks;
    test::FakeRequestContext context;
    HtmlFilterChain chain;
    chain.append(std::make_unique<BlockingStage>(context));
    chain.append(std::make_unique<HtmlFilterInstance>(nullptr, nullptr));
    EXPECT_EQ(page_through(chain, "<p>before<!-- x -->after</p>"), "<p>before");
    EXPECT_EQ(blocks.entries().size(), 1u);
}

TEST(HtmlFilterChain, GoingMidPageDeletesWhatMembersKeep) {
    TextSource source({"a", "b", "c", "d"});
    {
        HtmlFilterChain chain;
        chain.set_source(&source);
        auto first = std::make_unique<HtmlFilterInstance>(nullptr, nullptr);
        first->queue_token(std::make_unique<HtmlText>("queued"));
        HtmlFilterInstance& kept = *first;
        chain.append(std::move(first));
        ASSERT_NE(kept.peek_token(), nullptr);
        // The sanitizer build reports the kept tokens if the chain left them behind.
    }
    EXPECT_EQ(source.asked, 1);
}

TEST(TokenHoldBack, GivesUpPastItsBudget) {
    TokenHoldBack held;
    for (std::size_t i = 0; i < TokenHoldBack::max_tokens; ++i)
        ASSERT_TRUE(held.hold(std::make_unique<HtmlText>("t")));
    EXPECT_FALSE(held.hold(std::make_unique<HtmlText>("one too many")));
    HtmlFilterInstance stage(nullptr, nullptr);
    held.release_to(stage);
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(stage.queued_count(), TokenHoldBack::max_tokens + 1);

    EXPECT_FALSE(held.hold(std::make_unique<HtmlText>(std::string(TokenHoldBack::max_bytes + 1, 'x'))));
    held.clear();
    EXPECT_EQ(held.bytes(), 0u);
    EXPECT_TRUE(held.hold(nullptr));
}

}  // namespace
}  // namespace kelp
