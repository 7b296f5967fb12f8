// The filtering stages of a request handler between a raw client and an origin on
// loopback: answers from the block list, redirects to addresses filters blocked before,
// server push, the host's category, chains that redirect, and pages and bodies through the
// chains that the filter manager builds, framed as their stages say.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/handler/request_handler.h"
#include "filtering/chains/html_filter_chain.h"
#include "filtering/core/crunch_log.h"
#include "filtering/html/html_tag.h"
#include "filtering/manager/filter_chain_factory.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"
#include "support/loopback_servers.h"
#include "support/origin_peer.h"
#include "support/recording_block_list.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// Redirects every request whose path begins "/ads/" to the proxy's transparent GIF.
class AdRedirect : public HttpRequestFilterInstance {
public:
    using HttpRequestFilterInstance::HttpRequestFilterInstance;
    void process(HttpRequest&) override {
        // The redirect takes a bare file name. The client does not see it that way: the test for
        // null objects expects an absolute Location, the proxy's own address followed by
        // "/null.gif".
        if (context().request_url().path().starts_with("/ads/")) redirect("null.gif");
    }
};

// Takes every <blink> and </blink> out of pages, handing on no token in their place.
class BlinkRemover : public HtmlFilterInstance {
public:
    using HtmlFilterInstance::HtmlFilterInstance;
    // A true return with an empty out means that this token is gone but the page goes on, while
    // false ends the page. A removed tag therefore still returns true; returning false for it
    // would cut off everything after the first <blink>.
    bool next_token(HtmlTokenPtr& out) override {
        if (!read_token(out)) return false;
        // The test of out comes first because a successful read may hand over no token, just as
        // this stage does itself. The cast to HtmlTag is valid only once is_tag() has said yes.
        if (out && out->is_tag() && static_cast<const HtmlTag&>(*out).name() == "blink") out.reset();
        return true;
    }
};

// Says that it may change the body, and changes nothing.
class MayChange : public RawFilterInstance {
public:
    using RawFilterInstance::RawFilterInstance;
    // This answer alone decides the framing: the bytes pass through unaltered, yet the page test
    // expects a chunked response wherever this stage takes part.
    bool changes_body() const override { return true; }
};

// One filter that serves three stages, making a fresh instance for each request context: a
// redirect for request headers, a tag remover for pages, and for some paths a raw stage. It has no
// state of its own, so a clone is a plain copy.
class TestStagesFilter : public Filter {
public:
    static std::unique_ptr<Filter> create() { return std::make_unique<TestStagesFilter>(); }
    std::string_view type_name() const override { return "Test Stages"; }
    std::unique_ptr<Filter> clone() const override { return std::make_unique<TestStagesFilter>(*this); }
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override {
        return std::make_unique<AdRedirect>(this, &context);
    }
    std::unique_ptr<HtmlFilterInstance> create_html_instance(RequestContext& context) const override {
        return std::make_unique<BlinkRemover>(this, &context);
    }
    // Returning nullptr keeps the filter out of the raw stage for this request. Thus "/data.bin"
    // has no stage that may change its body, while "/data.changing" has one, and the two can be
    // compared under the same filter.
    std::unique_ptr<RawFilterInstance> create_raw_instance(RequestContext& context) const override {
        if (!context.request_url().path().ends_with(".changing")) return nullptr;
        return std::make_unique<MayChange>(this, &context);
    }
};

// Counts the response chains asked for, and writes down the category the request had.
class CountingChains : public ChainFactory {
public:
    // The category is copied while the request chain is being asked for, so the test sees what the
    // context held at that point. Each further request overwrites it.
    std::unique_ptr<RequestHeaderChain> request_chain(RequestContext& context) override {
        category = context.content_category();
        return ChainFactory::request_chain(context);
    }
    std::unique_ptr<ResponseHeaderChain> response_chain(RequestContext& context) override {
        ++response_chains;
        return ChainFactory::response_chain(context);
    }
    std::unique_ptr<BodyChain> raw_chain(RequestContext& context, Stream& input) override {
        ++raw_chains;
        return ChainFactory::raw_chain(context, input);
    }
    int response_chains = 0;
    int raw_chains = 0;
    std::string category;
};

class FixedCategories : public CategoryLookup {
public:
    std::string category_of_host(std::string_view host) override { return host == "127.0.0.1" ? "News" : ""; }
};

// Places a proxy handler between a raw client, the harness, and an origin whose side each test
// plays by hand. A test fills the block list and changes harness.objects first, then calls
// start(), then alternates between sending as the client and answering through peer().
class FilteringStagesTest : public ::testing::Test {
protected:
    // Filtering is on unless a test turns it off before start(). The crunch log is opened in the
    // constructor's body, when crunch_path already exists, and closed in the destructor's body,
    // which runs before the scratch directory member is destroyed.
    FilteringStagesTest() {
        harness.objects.values.filtering = true;
        crunch_log().open(crunch_path);
    }
    ~FilteringStagesTest() override { crunch_log().close(); }

    void start() { ASSERT_TRUE(harness.start()); }
    std::string url(const std::string& path) const { return "http://" + origin.address().to_string() + path; }
    std::string own(const std::string& path) const {
        return "http://" + harness.objects.redirect_to_self + path;
    }
    // Wraps the origin's connections on demand and in order: with no peers yet, index 0 wraps
    // connection 0 and stops; index 2 would wrap 0, 1 and 2. Later calls return the same peer, so
    // a second request read through peer() also shows that the proxy reused its first connection
    // to the origin.
    test::OriginPeer& peer(std::size_t index = 0) {
        while (peers.size() <= index)
            peers.push_back(std::make_unique<test::OriginPeer>(origin.connection(peers.size())));
        return *peers[index];
    }
    // Takes only the head off the connection and leaves the body for read_chunked(). The result
    // goes through a parameter because ASSERT_TRUE needs a function that returns void.
    void read_head(HttpResponse& head) {
        MemoryStream bytes(harness.read_head_bytes());
        ASSERT_TRUE(head.read_headers(bytes));
    }
    bool read_chunked(std::string& out) {
        return test::read_chunked_body([this](std::size_t n) { return harness.read_bytes(n); }, out);
    }
    static BlockRecord record(const char* filter, BlockAction action) {
        BlockRecord made;
        made.filter_name = filter;
        made.action = action;
        return made;
    }
    // The type is registered before a filter of that type is added, since add_filter() refers to
    // it by name. Call this before start(), as it replaces the chain factory of the harness.
    void use_test_filter() {
        manager.add_type("Test Stages", TestStagesFilter::create);
        ASSERT_NE(manager.add_filter("Test Stages", "Stages"), nullptr);
        harness.objects.chains = std::make_unique<FilterChainFactory>(manager);
    }

    // The order of the members matters. The initializer of crunch_path uses scratch, and
    // destruction runs backwards: the peers go before the origin that gave them their connections,
    // and the harness goes before the manager that its chain factory was built on.
    test::ScratchDirectory scratch;
    std::string crunch_path = scratch.file("crunch.log");
    test::LogCapture log;
    test::RecordingBlockList blocks;
    FilterManager manager;
    test::HandlerHarness harness;
    test::OriginServer origin;
    std::vector<std::unique_ptr<test::OriginPeer>> peers;
    HttpRequest seen;
    HttpResponse response;
    std::string body;
};

TEST_F(FilteringStagesTest, GetsThatTheBlockListRemembersAreAnsweredFromIt) {
    blocks.add(Url(url("/ads/banner.gif")), "", record("Ads", BlockAction(BlockKind::redirect, "null.gif")));
    // A default BlockAction is a plain block, not a redirect; the log check at the end expects its
    // record to say "blocked".
    blocks.add(Url(url("/gone.txt")), "", record("Gone", BlockAction()));
    start();
    ASSERT_TRUE(harness.send("GET " + url("/ads/banner.gif") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), own("/null.gif"));
    // No connection was accepted, so the redirect came from the list without the origin being
    // asked.
    EXPECT_EQ(origin.accepted(), 0u);

    // A POST is not answered from the list.
    ASSERT_TRUE(harness.send("POST " + url("/gone.txt") + " HTTP/1.1\r\nContent-Length: 4\r\n\r\nform"));
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_EQ(peer().read_bytes(4), "form");
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(body, "ok");

    // A GET of a blocked address ends the connection without an answer.
    ASSERT_TRUE(harness.send("GET " + url("/gone.txt") + " HTTP/1.1\r\n\r\n"));
    // An empty head is how the harness shows that the connection closed with no response on it.
    EXPECT_EQ(harness.read_head_bytes(), "");
    EXPECT_TRUE(harness.finished_within(5000));
    const std::string records = test::read_file(crunch_path);
    EXPECT_NE(records.find("filter          = Ads\r\n"), std::string::npos) << records;
    EXPECT_NE(records.find("redirected      = null.gif\r\ncomment         = Cached redirect\r\n"),
              std::string::npos);
    EXPECT_NE(records.find("filter          = Gone\r\n"), std::string::npos);
    EXPECT_NE(records.find("blocked\r\ncomment         = Cached block\r\n"), std::string::npos) << records;
}

TEST_F(FilteringStagesTest, ARedirectToARedirectedAddressIsRedirectedAgain) {
    blocks.add(Url("http://blocked.example/page"), "",
               record("Ads", BlockAction(BlockKind::redirect, "/why.html")));
    start();
    ASSERT_TRUE(harness.send("GET " + url("/jump") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(
        peer().write("HTTP/1.1 302 Found\r\nLocation: http://blocked.example/page\r\n"
                     "Content-Length: 5\r\n\r\nmoved"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), own("/why.html"));
    // The redirecting page is remembered; its body was read, so its connection serves on.
    BlockRecord found;
    // The list held only the target at first. Now "/jump" is in it too, with the target's own
    // action.
    EXPECT_TRUE(blocks.lookup(Url(url("/jump")), "", found));
    EXPECT_EQ(found.action.url(), "/why.html");
    // This request must arrive at peer 0 again. Had the five bytes of "moved" been left unread,
    // they would stand in front of the next response on that connection.
    ASSERT_TRUE(harness.send("GET " + url("/next") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_EQ(seen.first_line(), "GET /next HTTP/1.1");
    ASSERT_TRUE(
        peer().write("HTTP/1.1 301 Moved\r\nLocation: http://fine.example/\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.header("Location"), "http://fine.example/") << "an address the list does not hold";
    const std::string records = test::read_file(crunch_path);
    // The record names the blocked target as the resource and the page that redirected to it as
    // the referrer.
    EXPECT_NE(
        records.find("resource        = http://blocked.example/page\r\nreferrer        = " + url("/jump")),
        std::string::npos)
        << records;
    EXPECT_NE(records.find("comment         = Redirect to an address previously redirected by a filter"),
              std::string::npos);
}

TEST_F(FilteringStagesTest, AnUnfilteredRedirectToABlockedAddressEndsBothConnections) {
    // With filtering off the list is still consulted for the target of a redirect, and "/jump" is
    // still remembered. The outcome differs from the filtered case: the client gets no response at
    // all.
    harness.objects.values.filtering = false;
    blocks.add(Url(url("/blocked/x")), "", record("Gone", BlockAction()));
    start();
    ASSERT_TRUE(harness.send("GET " + url("/jump") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    // A relative Location names the same server.
    ASSERT_TRUE(peer().write("HTTP/1.1 302 Found\r\nLocation: /blocked/x\r\nContent-Length: 5\r\n\r\nmoved"));
    EXPECT_EQ(harness.read_head_bytes(), "");
    EXPECT_EQ(peer().read_bytes(1), "") << "the unread body never goes back to the pool";
    BlockRecord found;
    EXPECT_TRUE(blocks.lookup(Url(url("/jump")), "", found));
    EXPECT_NE(test::read_file(crunch_path).find("Redirect to an address previously blocked by a filter"),
              std::string::npos);
}

TEST_F(FilteringStagesTest, ServerPushPassesUnfilteredAndTheHostHasItsCategory) {
    FixedCategories categories;
    set_category_lookup(&categories);
    auto counting = std::make_unique<CountingChains>();
    // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the object
    // where it is, so the counters stay readable while the harness owns the factory.
    CountingChains& chains = *counting;
    harness.objects.chains = std::move(counting);
    start();
    ASSERT_TRUE(harness.send("GET " + url("/cam") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    // The capitals and the boundary parameter are deliberate input: the type has to be recognised
    // as server push in spite of both.
    ASSERT_TRUE(
        peer().write("HTTP/1.1 200 OK\r\nContent-Type: Multipart/X-Mixed-Replace; boundary=frame\r\n"
                     "Content-Length: 6\r\n\r\nframes"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(body, "frames");
    EXPECT_EQ(response.header("Content-Length"), "6");
    // Neither response stage was asked for, yet the category is filled in, so the request chain
    // was still built for this request.
    EXPECT_EQ(chains.response_chains, 0);
    EXPECT_EQ(chains.raw_chains, 0);
    EXPECT_EQ(chains.category, "News");

    // The counterpart on the same connection: an ordinary type raises both counters to 1, which
    // shows that the zeros above came from the content type and not from a factory that goes
    // unused.
    ASSERT_TRUE(harness.send("GET " + url("/still.txt") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(
        peer().write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nframe"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(chains.response_chains, 1);
    EXPECT_EQ(chains.raw_chains, 1);
    // The registration points at a local variable, so it must not outlast this function.
    set_category_lookup(nullptr);
}

TEST_F(FilteringStagesTest, AFilterThatRedirectsToANullObjectSendsTheProxysAddress) {
    use_test_filter();
    start();
    ASSERT_TRUE(harness.send("GET " + url("/ads/top.gif") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), own("/null.gif"));
    EXPECT_EQ(origin.accepted(), 0u);
    // The list began empty, so its one entry comes from the filter's redirect.
    EXPECT_EQ(blocks.entries().size(), 1u);
}

TEST_F(FilteringStagesTest, PagesAndBodiesAreFramedAsTheirStagesSay) {
    use_test_filter();
    start();
    std::string page = "<html><body>\n";
    while (page.size() < 100000)
        page += "<p class=\"x\">Some text &amp; a <a href='/l?a=1&b=2'>link</a><!-- c -->\n";
    // The loop stops at 100052 bytes: 13 for the opening and 1409 paragraphs of 71. The origin
    // therefore announces 100088 bytes, but without the 7 and 8 bytes of the two tags the client
    // receives 100073. The announced length would be wrong, which is why the response must drop it
    // and go chunked.
    const std::string blinking = page + "<blink>Sale!</blink>\n</body></html>\n";
    const std::string expected = page + "Sale!\n</body></html>\n";
    ASSERT_TRUE(harness.send("GET " + url("/page.html") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(blinking.size()) + "\r\n\r\n" + blinking));
    read_head(response);
    EXPECT_EQ(response.header("Content-Length"), "");
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    ASSERT_TRUE(read_chunked(body));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two pages of about 100 kB each.
    EXPECT_TRUE(body == expected) << "the page less its two tags";

    // A body that no stage may change keeps the origin's length; one that a stage may
    // change goes chunked. The connections stay kept on both sides.
    for (const std::string path : {"/data.bin", "/data.changing"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(harness.send("GET " + url(path) + " HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(peer().read_head(seen));
        const std::string data(30000, 'd');
        ASSERT_TRUE(
            peer().write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(data.size()) + "\r\n\r\n" + data));
        // Each path is read the way it should be framed: by its length for "/data.bin", chunk by
        // chunk for the other. The bytes must be the same in both cases.
        if (path == "/data.bin") {
            ASSERT_TRUE(harness.read_response(response, body));
            EXPECT_EQ(response.header("Content-Length"), "30000");
        } else {
            read_head(response);
            EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
            ASSERT_TRUE(read_chunked(body));
        }
        EXPECT_EQ(body, data);
        EXPECT_EQ(response.header("Connection"), "Keep-Alive");
    }
    // Three requests over one origin connection: each body was read to its end, whichever way it
    // was framed towards the client.
    EXPECT_EQ(origin.accepted(), 1u);
}

}  // namespace
}  // namespace kelp
