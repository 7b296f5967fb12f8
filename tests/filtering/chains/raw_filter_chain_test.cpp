// Raw stages and their chain: the buffered first part of a body and the rest after it,
// members started in order until one acts, blocked bodies, and what may change a body.
#include "filtering/chains/raw_filter_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/pausing_stream.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

using test::body_through;

// Gives the body in reads of at most `piece` bytes, writes down each size asked for, and
// knows whether it was closed.
class CountingSource : public Stream {
public:
    explicit CountingSource(std::string body, std::size_t piece = 65536)
        : body_(std::move(body)), piece_(piece) {}
    std::size_t read(void* buffer, std::size_t n) override {
        // The smallest of three bounds counts: what the caller asked for, the piece size, and what
        // is left of the body. At the end the last one is 0, so the read returns 0, which readers
        // take as the end of the body.
        const std::size_t count = std::min({n, piece_, body_.size() - position_});
        std::memcpy(buffer, body_.data() + position_, count);
        position_ += count;
        // Both lists get one entry per read, the last empty one included, so the same index in
        // `asked` and `given` speaks of the same read.
        asked.push_back(n);
        given.push_back(count);
        return count;
    }
    void close() override { closed = true; }
    std::vector<std::size_t> asked;
    std::vector<std::size_t> given;
    bool closed = false;

private:
    std::string body_;
    std::size_t piece_;
    std::size_t position_ = 0;
};

std::string sample(std::size_t size) {
    std::string body(size, 'a');
    // The letters run through the alphabet and start again after 26, so a byte lost, doubled or
    // moved shows up in a comparison, which a body of one repeated letter would hide.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// Upper-cases its buffer, and writes down what it saw.
class ShoutingStage : public BufferedRawFilterInstance {
public:
    explicit ShoutingStage(std::size_t limit) : BufferedRawFilterInstance(nullptr, nullptr, limit) {}
    void transform() override {
        // Size and completeness are noted here because the test cannot tell from the output alone
        // where the buffer ended.
        buffered = buffer().size();
        was_complete = complete();
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and plain char may be signed.
        for (char& c : buffer()) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::size_t buffered = 0;
    bool was_complete = false;
};

// Acts on its start as told; knows whether it was started.
class ActingStage : public RawFilterInstance {
public:
    ActingStage(RequestContext& context, ChainAction act, bool changes = false)
        : RawFilterInstance(nullptr, &context), act_(act), changes_(changes) {}
    bool changes_body() const override { return changes_; }
    void on_start() override {
        // Set before acting, so a member that blocks or redirects still counts as started.
        started = true;
        if (act_ == ChainAction::blocked) block();
        if (act_ == ChainAction::redirected) redirect("null.gif");
    }
    bool started = false;

private:
    ChainAction act_;
    bool changes_;
};

// Reads until a read returns 0. The 1000-byte buffer is smaller than most limits used here, so a
// buffered part is handed out over several reads.
std::string read_all(Stream& stream) {
    std::string out;
    char buffer[1000];
    std::size_t got = 0;
    while ((got = stream.read(buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
}

TEST(BufferedRawFilterInstance, BuffersUpToItsLimitThenPassesTheRest) {
    struct Case {
        std::size_t size;
        bool complete;
    };
    // The sizes lie above, below and exactly at the limit of 4096, and at zero. A body of exactly
    // 4096 bytes is expected to be not complete: a full buffer alone does not show whether more
    // follows. An empty body is complete with nothing buffered.
    for (const Case c : {Case{10000, false}, Case{100, true}, Case{4096, false}, Case{0, true}}) {
        SCOPED_TRACE(c.size);
        const std::string body = sample(c.size);
        CountingSource source(body, 1500);
        ShoutingStage stage(4096);
        stage.set_input(&source);
        std::string expected = body;
        std::transform(
            expected.begin(), expected.begin() + std::min<std::size_t>(c.size, 4096), expected.begin(),
            [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
        // Nobody calls start() here; the first read has to start the stage and fill its buffer.
        EXPECT_EQ(read_all(stage), expected);
        EXPECT_EQ(stage.buffered, std::min<std::size_t>(c.size, 4096));
        EXPECT_EQ(stage.was_complete, c.complete);
        // While buffering no read asks for more than the limit leaves.
        std::size_t buffered = 0;
        // With pieces of 1500 the room left goes from 4096 to 2596 to 1096 if each read gets a
        // full piece, and a read may ask for no more than that. The loop ends once 4096 bytes were
        // given, since reads after that belong to the rest of the body and may ask for another
        // size.
        for (std::size_t i = 0; i < source.asked.size() && buffered < 4096; ++i) {
            EXPECT_LE(source.asked[i], 4096 - buffered);
            buffered += source.given[i];
        }
    }
}

// A stage that only finds out what the body is takes what has come when the server
// pauses; one that judges the body waits for its whole first part.
TEST(BufferedRawFilterInstance, AStageThatNeverBlocksBuffersOnlyWhatHasCome) {
    for (const auto until : {BufferedRawFilterInstance::Until::pause, BufferedRawFilterInstance::Until::limit}) {
        const bool pause = until == BufferedRawFilterInstance::Until::pause;
        SCOPED_TRACE(pause ? "up to a pause" : "up to the limit");
        test::PausingStream source({"data: first\n", "data: second\n"});
        BufferedRawFilterInstance stage(nullptr, nullptr, 4096, until);
        stage.set_input(&source);
        stage.start();
        // Only the stage that buffers to its limit reads on past the pause, and the source notes
        // that it had to wait.
        EXPECT_EQ(source.waited(), !pause);
        // The other case has already read beyond the pause, so the steps below, which need the
        // second piece to be still outstanding, apply to the pausing stage alone.
        if (!pause) continue;
        char buffer[100];
        // The caller offers 100 bytes but gets the 12 of the first piece, as nothing else has been
        // buffered yet.
        ASSERT_EQ(stage.read(buffer, sizeof buffer), 12u);
        EXPECT_EQ(std::string(buffer, 12), "data: first\n");
        // The second piece is released only now. It never went into the buffer and reaches the
        // reader as the rest of the body.
        source.arrive();
        EXPECT_EQ(read_all(stage), "data: second\n");
    }
}

TEST(BufferedRawFilterInstance, UngetStepsBackWithinTheBufferOnly) {
    CountingSource source("abc");
    ShoutingStage stage(10);
    stage.set_input(&source);
    // Nothing has been read yet, so there is no byte to step back over.
    EXPECT_FALSE(stage.unget());
    char c = 0;
    ASSERT_EQ(stage.read(&c, 1), 1u);
    EXPECT_TRUE(stage.unget());
    ASSERT_EQ(stage.read(&c, 1), 1u);
    // The byte read again is the upper-case one: stepping back moves within the transformed buffer
    // and does not go to the source.
    EXPECT_EQ(c, 'A');
    // A limit asked for above the maximum, here 2 to the power of 30, is cut down to `max_limit`
    // and not refused.
    EXPECT_EQ(BufferedRawFilterInstance(nullptr, nullptr, std::size_t(1) << 30).limit(),
              BufferedRawFilterInstance::max_limit);
}

TEST(RawFilterChain, WithoutMembersTheBodyPassesUnchanged) {
    CountingSource source(sample(9000));
    RawFilterChain chain;
    chain.set_input(&source);
    EXPECT_EQ(body_through(chain), sample(9000));
    // With no member that could change it, the chain reports the body as unchanged.
    EXPECT_FALSE(chain.changes_body());
    EXPECT_EQ(chain.action(), ChainAction::none);
}

TEST(RawFilterChain, MembersPipeOneIntoTheNext) {
    CountingSource source(sample(6000));
    RawFilterChain chain;
    auto first = std::make_unique<ShoutingStage>(10);
    // The reference is taken before the pointer is moved into the chain. Moving a unique_ptr
    // leaves the object where it is, so the reference holds for as long as the chain keeps the
    // member.
    ShoutingStage& shouting = *first;
    chain.append(std::move(first));
    chain.append(std::make_unique<ShoutingStage>(5000));
    chain.set_input(&source);
    const std::string out = body_through(chain);
    EXPECT_EQ(out.size(), 6000u);
    // The second stage sees the first one's output from its start: 10 upper-cased bytes, then the
    // untouched rest. It upper-cases the first 5000 bytes of that, so the bytes from 5000 on must
    // come out as they went in.
    EXPECT_EQ(out.substr(0, 5000), [] {
        std::string upper = sample(5000);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_EQ(out.substr(5000), sample(6000).substr(5000));
    // The larger limit of the second stage does not widen the buffer of the first.
    EXPECT_EQ(shouting.buffered, 10u);
}

TEST(RawFilterChain, StartsMembersInOrderUntilOneActs) {
    test::RecordingBlockList blocks;
    test::FakeRequestContext context;
    for (const ChainAction act : {ChainAction::blocked, ChainAction::redirected}) {
        CountingSource source(sample(100));
        RawFilterChain chain;
        chain.set_input(&source);
        auto first = std::make_unique<ActingStage>(context, ChainAction::none);
        auto second = std::make_unique<ActingStage>(context, act);
        auto third = std::make_unique<ActingStage>(context, ChainAction::none, true);
        // The chain owns the members once they are appended, so the test keeps references to ask
        // them afterwards whether they were started.
        ActingStage& before = *first;
        ActingStage& after = *third;
        chain.append(std::move(first));
        chain.append(std::move(second));
        chain.append(std::move(third));
        // Asked before the start: the third member alone says yes, and that is enough, even though
        // it will never be started.
        EXPECT_TRUE(chain.changes_body()) << "one member may change it";
        chain.start();
        EXPECT_TRUE(before.started);
        EXPECT_FALSE(after.started);
        EXPECT_EQ(chain.action(), act);
        if (act == ChainAction::blocked) {
            // Reading the blocked body must give its end at once, and the source must be closed by
            // then. A redirect is checked by its address instead.
            char byte = 0;
            EXPECT_EQ(chain.output().read(&byte, 1), 0u) << "a blocked body yields nothing";
            EXPECT_TRUE(source.closed) << "which ends the transfer from the server";
        } else {
            EXPECT_EQ(chain.redirect_url(), "null.gif");
        }
    }
}

TEST(RawFilterInstance, ABlockDuringStartReadsNothing) {
    test::RecordingBlockList blocks;
    test::FakeRequestContext context;
    CountingSource source("body");
    ActingStage stage(context, ChainAction::blocked);
    stage.set_input(&source);
    char byte = 0;
    // The read itself starts the stage. The block falls during that start, so the read returns 0
    // and the source is never asked for a byte.
    EXPECT_EQ(stage.read(&byte, 1), 0u);
    EXPECT_EQ(stage.start_state(), 2);
    EXPECT_TRUE(source.asked.empty());
}

}  // namespace
}  // namespace kelp
