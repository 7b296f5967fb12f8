// A request handler that really forwards: a raw client on one side, an origin on loopback
// that the test plays on the other, and what each of them sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/handler/error_page.h"
#include "filtering/chains/chain_factory.h"
#include "engine/handler/request_handler.h"
#include "engine/ftp/ftp_gateway.h"
#include "engine/relay/forwarding.h"
#include "engine/upstream/route_choice.h"
#include "foundation/streams/gzip_writer.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"
#include "support/loopback_servers.h"
#include "support/origin_peer.h"

namespace kelp {
namespace {

// The writer lives in an inner scope so that it is destroyed before the text is taken, and
// whatever its destructor still writes is part of the result.
std::string gzip(const std::string& text) {
    MemoryStream out;
    {
        GzipWriter writer(out);
        writer.write(text.data(), text.size());
        writer.flush();
    }
    return out.text();
}

// Some kilobytes of bytes that are not all alike.
std::string sample_body(std::size_t size) {
    // Seven steps per byte alone would repeat after 26 bytes, so i / 13 shifts the pattern: index
    // 0 gives 'a', index 26 gives (182 + 2) % 26 = 2, a 'c'. Lost or doubled bytes therefore show
    // up in a comparison. Only lower-case letters come out, so the body can't be mistaken for
    // markup or line ends.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return body;
}

// Compares only the end of each line, so whatever the log puts before the message does not matter.
// An empty list gives false.
bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return test::ends_with(line, tail); });
}

// Each test sends raw request text through the harness, reads what arrived at the origin into
// `seen`, writes the origin's raw answer through a peer and then reads the client's side. A test
// must set objects and values on the harness before start(), since the handler runs with them from
// there on.
class ForwardingTest : public ::testing::Test {
protected:
    // Filtering is off by default, so bodies are relayed without the filter chains. Tests that
    // need the chains turn it on before start().
    ForwardingTest() { harness.objects.values.filtering = false; }

    // A failed ASSERT in a helper returns from the helper only. The test itself goes on, and its
    // later checks then fail as well.
    void start() { ASSERT_TRUE(harness.start()); }
    std::string url(const std::string& path) const { return "http://" + origin.address().to_string() + path; }
    std::string host() const { return origin.address().to_string(); }
    // The origin's end of its connection number index (from 0).
    test::OriginPeer& peer(std::size_t index = 0) {
        while (peers.size() <= index) peers.push_back(std::make_unique<test::OriginPeer>(origin.connection(peers.size())));
        // The loop above fills the vector in connection order, so peer(2) on an empty vector makes
        // 0, 1 and 2. Later calls return the same object, and because the vector holds pointers, a
        // reference stays valid when more peers are added.
        return *peers[index];
    }
    // Reads the client's response head; its body is read apart.
    void read_head(HttpResponse& response) {
        // Dereferencing the temporary pointer gives read_headers() an lvalue stream. It lives
        // until the end of the full expression, so it outlasts the call.
        ASSERT_TRUE(response.read_headers(*std::make_unique<MemoryStream>(harness.read_head_bytes())));
    }
    // Reads through the harness until the chunks end. The result is false when the framing breaks
    // off, so callers must check it before they trust `body`. The parameter hides the member of
    // the same name.
    bool read_chunked(std::string& body) {
        return test::read_chunked_body([this](std::size_t n) { return harness.read_bytes(n); }, body);
    }

    // Declared first, so it is built before the harness and destroyed after it, and covers the
    // whole life of a handler that may log.
    test::LogCapture log;
    test::HandlerHarness harness;
    // Goes before the harness, so that a handler still waiting for the origin sees its
    // connection end.
    test::OriginServer origin;
    // Declared after the origin and so destroyed before it: the peers' ends go first, then the
    // origin, then the harness.
    std::vector<std::unique_ptr<test::OriginPeer>> peers;
    // Shared by all requests of a test. Checks for an absent field rely on read_head() replacing
    // what the previous request left here.
    HttpRequest seen;
    HttpResponse response;
    std::string body;
};

// Both rounds use peer(), which is connection 0. If the proxy opened a second connection for the
// second round, the origin's count would be 2 at the end.
TEST_F(ForwardingTest, ForwardsInOriginFormAndRelaysOnKeptConnectionsBothSides) {
    start();
    const std::string payload = sample_body(20000);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(harness.send("GET " + url("/file?x=" + std::to_string(round)) +
                                 " HTTP/1.1\r\nProxy-Connection: keep-alive\r\nAccept: */*\r\n\r\n"));
        ASSERT_TRUE(peer().read_head(seen));
        EXPECT_EQ(seen.first_line(), "GET /file?x=" + std::to_string(round) + " HTTP/1.1");
        // The client sent neither Host nor Accept-Encoding. The proxy takes the first from the
        // absolute URL and supplies the second itself.
        EXPECT_EQ(seen.header("Host"), host());
        EXPECT_EQ(seen.header("Accept-Encoding"), "gzip, deflate");
        EXPECT_EQ(seen.header("Proxy-Connection"), "");
        EXPECT_EQ(seen.find_header("X-Forwarded-For"), nullptr);  // the client is 127.0.0.1
        ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(payload.size()) + "\r\n\r\n" + payload));
        ASSERT_TRUE(harness.read_response(response, body));
        // The body passes unchanged, so its length still holds and there is no reason for chunks.
        EXPECT_EQ(response.header("Content-Length"), std::to_string(payload.size()));
        EXPECT_EQ(response.header("Transfer-Encoding"), "");
        EXPECT_EQ(response.header("Connection"), "Keep-Alive");
        EXPECT_EQ(body, payload);
    }
    // Counted after both rounds: one accepted connection for two requests proves the reuse.
    EXPECT_EQ(origin.accepted(), 1u);
}

TEST_F(ForwardingTest, GzipFromTheOriginReachesTheClientDecodedAndChunked) {
    start();
    const std::string page = sample_body(50000);
    // The origin's Content-Length has to count these coded bytes, while the client is expected to
    // get the 50000 bytes of `page`.
    const std::string coded = gzip(page);
    ASSERT_TRUE(harness.send("GET " + url("/z") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(coded.size()) + "\r\n\r\n" + coded));
    read_head(response);
    // Once the body is decoded, the coding no longer applies and the length of the coded bytes
    // would be wrong. The head goes out before the decoded size is known, so chunks mark the end
    // instead.
    EXPECT_EQ(response.header("Content-Encoding"), "");
    EXPECT_EQ(response.header("Content-Length"), "");
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, page);
}

TEST_F(ForwardingTest, Http10ClientGetsNoChunksAndTheBodyEndsWithTheConnection) {
    start();
    ASSERT_TRUE(harness.send("GET " + url("/old") + " HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    // The proxy speaks its own version to the origin, whatever the client used. That is why the
    // origin may answer in chunks that the client could not read.
    EXPECT_EQ(seen.version().to_text(), "HTTP/1.1");
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
    read_head(response);
    EXPECT_EQ(response.header("Transfer-Encoding"), "");
    EXPECT_EQ(response.header("Connection"), "Close");
    // Asks for more than the 5 + 6 = 11 bytes of the two chunks, so the read ends only with the
    // connection. Chunk sizes or other stray bytes would show up in the text.
    EXPECT_EQ(harness.read_bytes(1000), "hello world");
    EXPECT_TRUE(harness.finished_within(5000));
}

TEST_F(ForwardingTest, CloseDelimitedOriginIsChunkedForAnHttp11Client) {
    start();
    ASSERT_TRUE(harness.send("GET " + url("/stream") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it"));
    // The answer has neither a length nor chunks, so this close is the only sign that the body is
    // complete. Without it the proxy would keep waiting for more.
    peer().close();
    read_head(response);
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    // The end of the origin's connection does not reach the client: the last chunk ends the body
    // there, so the client's connection can be kept.
    EXPECT_EQ(response.header("Connection"), "Keep-Alive");
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, "all of it");
    EXPECT_FALSE(harness.finished_within(50));  // the client connection waits for more
}

TEST_F(ForwardingTest, HeadNoContentAndNotModifiedCarryNoBodyAndNoTransferEncoding) {
    start();
    struct Exchange {
        std::string method;
        std::string origin_answer;
        int status;
    };
    // All exchanges share one connection on each side, so a mistake in one shows in the next. The
    // first HEAD answer announces 1234 bytes that never come; a proxy that waited for them would
    // not get to the second exchange. The last entry has a real body, to show that both sides are
    // still in step.
    const Exchange exchanges[] = {
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nContent-Type: text/html\r\n\r\n", 200},
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 77\r\n\r\n", 200},
        {"GET", "HTTP/1.1 204 No Content\r\n\r\n", 204},
        {"GET", "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n", 304},
        {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlast", 200},
    };
    for (const Exchange& e : exchanges) {
        ASSERT_TRUE(harness.send(e.method + " " + url("/r") + " HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(peer().read_head(seen));
        ASSERT_TRUE(peer().write(e.origin_answer));
        read_head(response);
        EXPECT_EQ(response.status(), e.status) << e.origin_answer;
        EXPECT_EQ(response.header("Transfer-Encoding"), "") << e.origin_answer;
        // Matters for the second HEAD: the origin names gzip, but a GET would reach the client
        // decoded, so the field is dropped although there is no body to decode.
        EXPECT_EQ(response.header("Content-Encoding"), "") << e.origin_answer;
    }
    // Nothing stray came before the last answer's body: it follows its head at once.
    EXPECT_EQ(harness.read_bytes(4), "last");
    EXPECT_EQ(response.header("Content-Length"), "4");
    // Five exchanges on a single connection: an answer without a body leaves it usable.
    EXPECT_EQ(origin.accepted(), 1u);
}

TEST_F(ForwardingTest, ContinueComesFromTheProxyAndInterimAnswersOfTheOriginAreDropped) {
    start();
    const std::string upload = sample_body(3000);
    // Only the head is sent here. The body follows after the interim answer has been read.
    ASSERT_TRUE(harness.send("POST " + url("/up") + " HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
                             std::to_string(upload.size()) + "\r\n\r\n"));
    // The client waits for the proxy's word before it sends the body.
    EXPECT_EQ(harness.read_head_bytes(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(harness.send(upload));
    // The origin has written nothing up to now, so the 100 the client has already read can only be
    // the proxy's own.
    ASSERT_TRUE(peer().read_head(seen));
    // The proxy has already met the expectation, so it must not ask the origin for a second 100.
    EXPECT_EQ(seen.header("Expect"), "");
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(upload.size()));
    EXPECT_EQ(peer().read_bytes(upload.size()), upload);
    // Three heads in one write: the proxy has to skip 100 and 103 and treat 201 as the answer,
    // even when they arrive together.
    ASSERT_TRUE(peer().write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                             "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 201);
    // Link came with the 103 alone. Its absence shows that the fields of a dropped interim answer
    // are not carried over into the final one.
    EXPECT_EQ(response.header("Link"), "");
    EXPECT_EQ(body, "ok");
}

TEST_F(ForwardingTest, RequestBodiesArriveIntactWithTheirFraming) {
    start();
    // 3 << 20 is 3145728 bytes.
    const std::string upload = sample_body(3 << 20);
    // More than the sockets hold between them: the client sends while the origin reads.
    std::thread client([&] {
        harness.send("POST " + url("/form") + " HTTP/1.1\r\nContent-Length: " + std::to_string(upload.size()) +
                     "\r\n\r\n" + upload);
    });
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(upload.size()));
    EXPECT_EQ(peer().read_bytes(upload.size()), upload);
    // The thread has to be finished before this one uses the harness again, so that two threads
    // never work on it at once.
    client.join();
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));

    // A chunked upload goes on chunked; so does a GET that carries a body.
    ASSERT_TRUE(harness.send("POST " + url("/chunks") +
                             " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"
                             "GET " + url("/odd") + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nfive!"));
    // The POST and the GET came in one write. The proxy must stop reading the first body exactly
    // at its last chunk, or the start of the GET would be lost.
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_TRUE(seen.header_starts_with("Transfer-Encoding", "chunked"));
    ASSERT_TRUE(peer().read_chunked(body));
    EXPECT_EQ(body, "abcdefg");
    // The POST is answered and read by the client before the origin looks for the GET, which keeps
    // the answers in request order.
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    ASSERT_TRUE(peer().read_head(seen));
    // The five bytes came with a Content-Length but go on in chunks, so the old length must not
    // travel with them.
    EXPECT_EQ(seen.header("Content-Length"), "");
    ASSERT_TRUE(peer().read_chunked(body));
    EXPECT_EQ(body, "five!");
}

// Each case ends its client connection, so each needs a harness and an origin of its own. The
// fixture's harness is never started here; only its log, `seen`, `response` and `body` are used.
TEST_F(ForwardingTest, BodyCutByTheOriginIsNeverFinishedAndTheClientConnectionEnds) {
    struct Cut {
        const char* what;
        std::string answer;
    };
    // Chunk sizes are hexadecimal, so "100" announces 256 bytes. Both answers then deliver the
    // nine bytes of "only this" and stop.
    const Cut cuts[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this"},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nonly this"},
    };
    for (const Cut& cut : cuts) {
        test::OriginServer own_origin;
        test::HandlerHarness own;
        own.objects.values.filtering = false;
        ASSERT_TRUE(own.start());
        ASSERT_TRUE(own.send("GET http://" + own_origin.address().to_string() + "/cut HTTP/1.1\r\n\r\n"));
        test::OriginPeer server(own_origin.connection(0));
        ASSERT_TRUE(server.read_head(seen));
        ASSERT_TRUE(server.write(cut.answer));
        server.close();
        ASSERT_TRUE(response.read_headers(*std::make_unique<MemoryStream>(own.read_head_bytes()))) << cut.what;
        EXPECT_EQ(response.status(), 200) << cut.what;
        // The client's framing decides how the cut shows. With a length, nine of the announced
        // 1000 bytes arrive before the connection ends. With chunks, the closing chunk must be
        // missing: if the proxy sent it, the client would take the cut body for a whole one.
        if (response.header("Transfer-Encoding").empty()) {
            EXPECT_EQ(own.read_bytes(1000), "only this") << cut.what;
        } else {
            EXPECT_FALSE(test::read_chunked_body([&](std::size_t n) { return own.read_bytes(n); }, body)) << cut.what;
        }
        EXPECT_TRUE(own.finished_within(5000)) << cut.what;
        EXPECT_TRUE(own.connection_ended()) << cut.what;
    }
    // The capture spans both cases, and one matching line from either of them is enough.
    EXPECT_TRUE(has_line_ending(log.lines(), "ERROR: Error receiving from server: Message body ended early"));
}

TEST_F(ForwardingTest, UnreachableOriginGetsThe404PageAndTheConnectionEnds) {
    start();
    // Nothing listens on this port, so connecting fails. The request still carries a body, which
    // the proxy has to cope with while it answers with its own page.
    ASSERT_TRUE(harness.send("POST http://" + test::unused_port().to_string() +
                             "/x HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(body, error_page(404, ""));
    EXPECT_TRUE(harness.finished_within(5000));
    EXPECT_TRUE(harness.connection_ended());
}

TEST_F(ForwardingTest, FilteredPageWithoutLengthPassesTheHtmlPathChunkedAndWhole) {
    harness.objects.values.filtering = true;
    start();
    // The page holds things that are easily altered when markup is taken apart and put together
    // again: an attribute without quotes, a comment, and a '<' inside a script that opens no tag.
    // With nothing to filter, every byte has to come out as it went in.
    const std::string page = "<html><head><title>T</title></head><body><p class=a>" + sample_body(9000) +
                             "</p><!-- c --><script>if (a<b) x();</script></body></html>";
    ASSERT_TRUE(harness.send("GET " + url("/page") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n" + page));
    peer().close();
    read_head(response);
    EXPECT_EQ(response.first_line(), "HTTP/1.1 200 OK");
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    // The origin's "Connection: close" speaks for its own connection only and is not passed on to
    // the client.
    EXPECT_EQ(response.header("Connection"), "Keep-Alive");
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, page);
}

// Every destination through one upstream proxy.
class OneProxyRoute : public RouteChoice {
public:
    explicit OneProxyRoute(HostPort proxy) : proxy_(std::move(proxy)) {}
    bool forwarding_enabled() override { return true; }
    // Gives the same answer for every URL. The list is replaced, not added to, and `direct` is
    // false, so the destination itself is not offered as a way round the proxy.
    bool select(const Url&, std::vector<HostPort>& proxies, bool& direct) override {
        proxies = {proxy_};
        direct = false;
        return true;
    }
    // Results are ignored, so a failed attempt does not change what select() returns next.
    void report_result(const HostPort&, int) override {}

private:
    HostPort proxy_;
};

// Puts the route choice in place for one test.
class InstalledRoute {
public:
    // Only the address is handed over. The route must outlive this object, so declare it first, as
    // the test below does.
    explicit InstalledRoute(RouteChoice& route) { set_route_choice(&route); }
    // Runs on an early return from a failed ASSERT too, so the choice does not leak into later
    // tests.
    ~InstalledRoute() { set_route_choice(nullptr); }
    // A copy would clear the choice when it is destroyed, while the first object still counts on
    // it.
    InstalledRoute(const InstalledRoute&) = delete;
    InstalledRoute& operator=(const InstalledRoute&) = delete;
};

TEST_F(ForwardingTest, ThroughAnUpstreamProxyTheUrlStaysAbsolute) {
    // The test's origin plays the upstream proxy here. far.example is only a name in the requests
    // and is never connected to.
    OneProxyRoute route(origin.address());
    InstalledRoute installed(route);
    start();
    // The second request comes in origin form, its server named by "Host" alone.
    ASSERT_TRUE(harness.send("GET http://far.example/a?b=1 HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_EQ(seen.first_line(), "GET http://far.example/a?b=1 HTTP/1.1");
    EXPECT_EQ(seen.header("Host"), "far.example");
    EXPECT_EQ(seen.header("Proxy-Connection"), "Keep-Alive");
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(body, "one");

    // The proxy has to build the absolute URL from Host, and the port 8080 must survive in both
    // the request line and the Host field.
    ASSERT_TRUE(harness.send("GET /c HTTP/1.1\r\nHost: far.example:8080\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    EXPECT_EQ(seen.first_line(), "GET http://far.example:8080/c HTTP/1.1");
    EXPECT_EQ(seen.header("Host"), "far.example:8080");
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(body, "two");
    // The two requests name different ports of far.example, yet share a connection, because it
    // leads to the upstream proxy and not to either server.
    EXPECT_EQ(origin.accepted(), 1u);
}

// Marks the request as one whose X-Forwarded-For a filter has already settled, when its
// path says so.
class ForwardedForStages : public ChainFactory {
public:
    std::unique_ptr<RequestHeaderChain> request_chain(RequestContext& context) override {
        // The mark is set before the base class builds the chain, so it is in the context before
        // any stage of that chain runs.
        if (context.request_url().path() == "/settled") context.set_property("x-forwarded-for-changed", "1");
        return ChainFactory::request_chain(context);
    }
};

TEST_F(ForwardingTest, AnonymizeDropsTheForwardedForUnlessAFilterSettledIt) {
    harness.objects.values.filtering = true;
    harness.objects.values.anonymize = true;
    harness.objects.chains = std::make_unique<ForwardedForStages>();
    start();
    // The list holds C strings; declaring `path` as std::string makes the comparison below one of
    // text and not of pointers.
    for (const std::string path : {"/plain", "/settled"}) {
        ASSERT_TRUE(harness.send("GET " + url(path) + " HTTP/1.1\r\nX-Forwarded-For: 10.1.2.3\r\n\r\n"));
        ASSERT_TRUE(peer().read_head(seen));
        // Both requests carry the same field and differ only in their path, so the mark alone
        // decides whether the address is passed on.
        EXPECT_EQ(seen.header("X-Forwarded-For"), path == "/settled" ? "10.1.2.3" : "") << path;
        ASSERT_TRUE(peer().write("HTTP/1.1 204 No Content\r\n\r\n"));
        ASSERT_TRUE(harness.read_response(response, body));
    }
}

// Answers every response with a page of its own, the server's body drained first.
class AnsweringForwarding : public Forwarding {
public:
    // The order matters: the base reads the head, the drain then takes the rest of the body off
    // the server's connection, and only then does the page go out. Left unread, the chunks would
    // stand in front of the next answer on that connection.
    void read_response_headers(RequestHandler& handler) override {
        Forwarding::read_response_headers(handler);
        drained = drain_response_body(handler);
        handler.send_page_and_finish("replaced", "text/plain");
    }
    bool drained = false;
};

TEST_F(ForwardingTest, DrainedResponseBodyLeavesTheServerConnectionForTheNextRequest) {
    harness.objects.values.filtering = true;
    auto forwarding = std::make_unique<AnsweringForwarding>();
    // Taken before the pointer is moved into the harness, which then owns the object. The
    // reference stays good because the object itself does not move.
    AnsweringForwarding& answering = *forwarding;
    harness.objects.forwarding = std::move(forwarding);
    start();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(harness.send("GET " + url("/p") + " HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(peer().read_head(seen));
        ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
        ASSERT_TRUE(harness.read_response(response, body));
        EXPECT_EQ(body, "replaced");
        // The flag is set before the page is sent, so it has its value by the time the client has
        // read the answer.
        EXPECT_TRUE(answering.drained);
    }
    EXPECT_EQ(origin.accepted(), 1u);
}

// A raw chain that upper-cases the body, or redirects before anything is read.
class ShoutingChain : public BodyChain {
public:
    ShoutingChain(Stream& input, bool redirect) : stream_(input), redirect_(redirect) {}
    Stream& output() override { return stream_; }
    // Upper-casing keeps the length, but the chain only says that the body changes, not by how
    // much. The proxy therefore has to drop the origin's Content-Length.
    bool changes_body() const override { return true; }
    // Fixed at construction, so the redirect is known before a byte of the body is read.
    ChainAction action() const override { return redirect_ ? ChainAction::redirected : ChainAction::none; }
    // A path without a host; the proxy puts its own address in front of it.
    std::string redirect_url() const override { return "/blocked-page"; }

private:
    class Upper : public PassThroughStream {
    public:
        using PassThroughStream::PassThroughStream;
        // Changes only the bytes this call delivered. At the end of the input `got` is 0 and the
        // buffer is left alone.
        std::size_t read(void* buffer, std::size_t n) override {
            const std::size_t got = PassThroughStream::read(buffer, n);
            char* bytes = static_cast<char*>(buffer);
            for (std::size_t i = 0; i < got; ++i) bytes[i] = static_cast<char>(std::toupper(bytes[i]));
            return got;
        }
    };
    Upper stream_;
    bool redirect_;
};

class ShoutingSeams : public ChainFactory {
public:
    explicit ShoutingSeams(bool redirect) : redirect_(redirect) {}
    // Replaces just the raw chain; the other chains come from the base class. Each call makes a
    // new chain bound to the given input, which must outlive it.
    std::unique_ptr<BodyChain> raw_chain(RequestContext&, Stream& input) override {
        return std::make_unique<ShoutingChain>(input, redirect_);
    }

private:
    bool redirect_;
};

TEST_F(ForwardingTest, RawChainThatChangesTheBodyHasItChunked) {
    harness.objects.values.filtering = true;
    harness.objects.chains = std::make_unique<ShoutingSeams>(false);
    start();
    ASSERT_TRUE(harness.send("GET " + url("/a.txt") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nquiet"));
    read_head(response);
    // "quiet" and "QUIET" both have five bytes, yet the length is gone: changes_body() decides
    // this, not a comparison of sizes.
    EXPECT_EQ(response.header("Content-Length"), "");
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, "QUIET");
}

TEST_F(ForwardingTest, RedirectingRawChainSendsTheClientToTheProxysPage) {
    harness.objects.values.filtering = true;
    harness.objects.chains = std::make_unique<ShoutingSeams>(true);
    start();
    ASSERT_TRUE(harness.send("GET " + url("/a.gif") + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(peer().read_head(seen));
    ASSERT_TRUE(peer().write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 3\r\n\r\nGIF"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 302);
    // The chain's "/blocked-page" is completed with the address under which the proxy knows
    // itself.
    EXPECT_EQ(response.header("Location"), "http://" + harness.objects.redirect_to_self + "/blocked-page");
    // The server's connection was closed with its body unread, never pooled for reuse.
    EXPECT_EQ(peer().read_bytes(1), "");
}

// A gateway that answers each path with one kind of FTP outcome.
class FakeFtpGateway : public FtpGateway {
public:
    // The outcome travels in two parts: `response` gets the status and fields, and the returned
    // stream is the body. A null stream means there is no file to send.
    std::unique_ptr<Stream> open(const HttpRequest& request, const std::string&, const std::string&,
                                 HttpResponse& response) override {
        response.clear_headers();
        response.set_version(HttpVersion{1, 1});
        const std::string path = request.url().path();
        if (path == "/private/") {
            response.set_status(401);
            response.set_header("WWW-Authenticate", "Basic realm=\"FTP\"");
            response.set_header("Content-Length", "0");
            return nullptr;
        }
        if (path == "/missing") {
            response.set_status(404);
            // The server's words go into this field, and the proxy shows them as the detail of its
            // 404 page.
            response.set_header("X-FTP-Error", "550 No such file");
            return nullptr;
        }
        response.set_status(200);
        response.set_header("Content-Type", "text/plain");
        // No Content-Length is set, so the handler can't announce a size and has to send the file
        // in chunks.
        return std::make_unique<MemoryStream>("file content");
    }
};

TEST_F(ForwardingTest, FtpGatewayAnswersReachTheClient) {
    harness.objects.ftp_gateway = std::make_unique<FakeFtpGateway>();
    start();
    ASSERT_TRUE(harness.send("GET ftp://ftp.example/private/ HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 401);
    EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"FTP\"");

    // Goes out on the same client connection as the 401 before it, and the file request follows
    // this 404 in turn, so neither outcome may end the connection.
    ASSERT_TRUE(harness.send("GET ftp://ftp.example/missing HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(body, error_page(404, "550 No such file"));

    ASSERT_TRUE(harness.send("GET ftp://ftp.example/file.txt HTTP/1.1\r\n\r\n"));
    read_head(response);
    EXPECT_EQ(response.header("Transfer-Encoding"), "Chunked");
    ASSERT_TRUE(read_chunked(body));
    EXPECT_EQ(body, "file content");
    // FTP requests are answered by the gateway alone; the HTTP origin never sees a connection.
    EXPECT_EQ(origin.accepted(), 0u);
}

}  // namespace
}  // namespace kelp
