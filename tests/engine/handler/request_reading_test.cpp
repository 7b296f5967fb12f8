// Reading request headers, by the request handler over a loopback connection: what a raw client's request
// turns into (URL, target, filtering decision, the step it reaches) and the answers to
// requests that cannot be served.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/access/access_control.h"
#include "engine/access/whitelist_lookup.h"
#include "engine/handler/error_page.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_reading.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"
#include "support/recording_steps.h"

namespace kelp {
namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return test::ends_with(line, tail); });
}

class RequestReadingTest : public ::testing::Test {
protected:
    RequestReadingTest() {
        harness.objects.chains = std::make_unique<test::RecordingStages>(steps);
        harness.objects.forwarding = std::make_unique<test::RecordingForwarding>(steps);
        harness.objects.admin_dispatcher = std::make_unique<test::RecordingDispatcher>(steps);
    }

    void start() { ASSERT_TRUE(harness.start()); }

    // Sends the request and reads one response.
    void exchange(const std::string& request) {
        ASSERT_TRUE(harness.send(request));
        ASSERT_TRUE(harness.read_response(response, body)) << request;
    }

    // The request is answered with the 400 error page and the connection ends, before
    // any step after reading the request ran.
    void expect_refused(const std::string& request) {
        exchange(request);
        EXPECT_EQ(response.status(), 400) << request;
        EXPECT_EQ(body, error_page(400, ""));
        EXPECT_TRUE(harness.connection_ended()) << request;
        EXPECT_TRUE(steps.seen().empty()) << request;
    }

    std::string proxy() const { return harness.objects.redirect_to_self; }

    test::LogCapture log;
    test::StepLog steps;
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(RequestReadingTest, OriginFormWithoutHostIsAnswered400AndEndsTheConnection) {
    start();
    expect_refused("GET /index.html HTTP/1.1\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(response.header("Content-Length"), std::to_string(body.size()));
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Empty host name"));
}

TEST_F(RequestReadingTest, OriginFormTakesSchemeHostAndPortFromTheHostHeader) {
    start();
    exchange("GET /a/b.html?x=1 HTTP/1.1\r\nHost: Example.COM:8081\r\nReferer: http://r.example/p\r\n\r\n");
    exchange("GET /c HTTP/1.1\r\nHost: example.com\r\n\r\n");
    const auto seen = steps.seen();
    ASSERT_EQ(seen.size(), 4u);  // each request filtered, then forwarded
    EXPECT_EQ(seen[1].step, "forward");
    EXPECT_EQ(seen[1].url, "http://example.com:8081/a/b.html?x=1");
    EXPECT_EQ(seen[1].target, HostPort("example.com", 8081));
    EXPECT_EQ(seen[1].referrer, "http://r.example/p");
    EXPECT_EQ(seen[1].content_kind, content_type::text_html);
    EXPECT_EQ(seen[3].target, HostPort("example.com", 80));
    EXPECT_EQ(seen[3].referrer, "");
    EXPECT_TRUE(has_line(log.lines(), "INFO: Request: GET /c HTTP/1.1"));
}

TEST_F(RequestReadingTest, LoginsInTheUrlStayOutOfTheLog) {
    start();
    exchange("GET ftp://anna:s3cret@ftp.example.com/pub/ HTTP/1.1\r\n\r\n");
    const auto lines = log.lines();
    EXPECT_TRUE(has_line(lines, "INFO: Request: GET ftp://ftp.example.com/pub/ HTTP/1.1"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("s3cret") != std::string::npos; }));
}

TEST_F(RequestReadingTest, GuessesTheContentKindFromThePath) {
    start();
    exchange("GET http://example.com/images/logo.GIF HTTP/1.1\r\n\r\n");
    const auto seen = steps.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().content_kind, content_type::gif);
    EXPECT_EQ(seen.back().file_kind, FileKind::Gif);
}

TEST_F(RequestReadingTest, OtherSchemesAreRedirectedToTheSchemeNotSupportedPage) {
    start();
    exchange("GET https://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n");
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), "http://" + proxy() + "/scheme-not-supported");
    EXPECT_EQ(response.header("Content-Length"), "0");
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_TRUE(steps.seen().empty());
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Only HTTP and FTP URLs are supported"));
}

TEST(RequestHostCheck, AdmitsOnlyLettersDigitsDashDotAndUnderscore) {
    EXPECT_TRUE(is_valid_request_host("www-1.Example_host.com"));
    EXPECT_TRUE(is_valid_request_host(""));
    for (const std::string& host : {std::string("a\0b", 3), std::string("a\rb"), std::string("a\nb"),
                                   std::string("a%b"), std::string("a<b"), std::string("a b"),
                                   std::string("a\tb"), std::string("a:b"), std::string("a@b"),
                                   std::string("a/b"), std::string("\xc3\xa9")})
        EXPECT_FALSE(is_valid_request_host(host)) << host;
}

TEST_F(RequestReadingTest, HostilePercentEncodedHostsAreRefused) {
    const std::vector<std::string> requests = {
        "GET http://blocked.example%00.trusted.example/ HTTP/1.1\r\n\r\n",
        "GET http://a%0d%0aX-Injected:%201.example/ HTTP/1.1\r\n\r\n",
        "GET http://a%25b.example/ HTTP/1.1\r\n\r\n",
        "GET http://a%3cb.example/ HTTP/1.1\r\n\r\n",
        "GET http://a%20b.example/ HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: blocked.example%00.trusted.example\r\n\r\n",
        "GET http://example.com:70000/ HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: example.com:0\r\n\r\n",
        "CONNECT blocked.example%00.trusted.example:443 HTTP/1.1\r\n\r\n",
    };
    for (const auto& request : requests) {
        test::HandlerHarness one;
        one.objects.forwarding = std::make_unique<test::RecordingForwarding>(steps);
        one.objects.tunnel_ports.add_item("*");
        ASSERT_TRUE(one.start());
        ASSERT_TRUE(one.send(request));
        ASSERT_TRUE(one.read_response(response, body)) << request;
        EXPECT_EQ(response.status(), 400) << request;
        EXPECT_TRUE(one.connection_ended()) << request;
    }
    EXPECT_TRUE(steps.seen().empty());
}

TEST_F(RequestReadingTest, HeadsThatTheParserRefusesGetThe400PageAndTheConnectionEnds) {
    const std::vector<std::string> requests = {
        "POST http://example.com/ HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
        "POST http://example.com/ HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
        "POST http://example.com/ HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        std::string("GET http://example.com/ HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 44),
        "GET http://example.com/ HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
        "GET http://example.com/ HTTP/1.1\r\nX-Folded: a\r\n b\r\n\r\n",
    };
    for (const auto& request : requests) {
        test::HandlerHarness one;
        one.objects.forwarding = std::make_unique<test::RecordingForwarding>(steps);
        ASSERT_TRUE(one.start());
        ASSERT_TRUE(one.send(request));
        ASSERT_TRUE(one.read_response(response, body)) << request.substr(0, 60);
        EXPECT_EQ(response.status(), 400) << request.substr(0, 60);
        EXPECT_EQ(body, error_page(400, ""));
        EXPECT_TRUE(one.connection_ended()) << request.substr(0, 60);
    }
    EXPECT_TRUE(steps.seen().empty());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("ERROR: Refused request from 127.0.0.1:") != std::string::npos &&
               line.ends_with(": Unsupported Transfer-Encoding");
    }));
}

// Exempts the URLs of one host from filtering.
class OneHostWhitelist : public WhitelistLookup {
public:
    bool matches(const Url& url, std::string_view category) override {
        return url.host() == "white.example" && category.empty();
    }
};

TEST_F(RequestReadingTest, FiltersOnlyHttpUrlsOffTheWhitelistWhileTheSwitchIsOn) {
    harness.objects.whitelist = std::make_unique<OneHostWhitelist>();
    start();
    exchange("GET http://example.com/ HTTP/1.1\r\n\r\n");
    exchange("GET ftp://ftp.example.com/pub/ HTTP/1.1\r\n\r\n");
    exchange("GET http://white.example/ HTTP/1.1\r\n\r\n");

    const auto seen = steps.seen();
    ASSERT_EQ(steps.steps(), (std::vector<std::string>{"filter", "forward", "forward", "forward"}));
    EXPECT_TRUE(seen[1].filtering);
    EXPECT_EQ(seen[2].url, "ftp://ftp.example.com/pub/");
    EXPECT_EQ(seen[2].target, HostPort("ftp.example.com", 21));
    EXPECT_FALSE(seen[2].filtering);
    EXPECT_FALSE(seen[3].filtering);
}

TEST_F(RequestReadingTest, FiltersNothingWhileTheSwitchIsOff) {
    harness.objects.values.filtering = false;
    start();
    exchange("GET http://example.com/ HTTP/1.1\r\n\r\n");
    const auto seen = steps.seen();
    ASSERT_EQ(steps.steps(), (std::vector<std::string>{"forward"}));
    EXPECT_FALSE(seen[0].filtering);
}

TEST_F(RequestReadingTest, KeepsTheConnectionForHttp11AndEndsItAfterAnHttp10Request) {
    start();
    exchange("GET http://example.com/1 HTTP/1.1\r\n\r\n");
    exchange("GET http://example.com/2 HTTP/1.1\r\n\r\n");
    exchange("GET http://example.com/3 HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_EQ(steps.seen().size(), 6u);
}

TEST_F(RequestReadingTest, ConnectionCloseEndsTheKeepAliveLoop) {
    start();
    exchange("GET http://example.com/1 HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(harness.connection_ended());
}

TEST_F(RequestReadingTest, RequestsForTheListeningPortOnLoopbackOrAnyAddressReachTheProxy) {
    const std::string port = std::to_string(harness.objects.listen_address.port);
    harness.objects.values.filtering = false;
    start();
    for (const std::string host : {"127.0.0.1", "localhost", "127.0.0.2", "127.255.0.9", "0.0.0.0"})
        exchange("GET http://" + host + ":" + port + "/page HTTP/1.1\r\n\r\n");
    exchange("GET /page HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n");
    // Another port of the same host is somebody else's.
    exchange("GET http://127.0.0.2:1/page HTTP/1.1\r\n\r\n");
    EXPECT_EQ(steps.steps(),
              (std::vector<std::string>{"admin", "admin", "admin", "admin", "admin", "admin", "forward"}));
}

TEST_F(RequestReadingTest, RequestsForThePseudoDomainReachTheProxyOnAnyPort) {
    harness.objects.pseudo_domain = "kelp.proxy";
    start();
    exchange("GET http://kelp.proxy/filters HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body, "admin");
    // Filtering is on, yet a request for the proxy's own pages passes no filter chain.
    EXPECT_EQ(steps.steps(), (std::vector<std::string>{"admin"}));
    EXPECT_TRUE(steps.seen()[0].filtering);
}

// Refuses every request with the 403 page, as a client address on no allow list is.
class DenyEveryone : public AccessControl {
public:
    bool check_access(RequestHandler& handler, bool) override {
        handler.drain_request_body();
        handler.send_error_page(403, "");
        handler.set_state(HandlerState::done);
        return false;
    }
};

TEST_F(RequestReadingTest, NullObjectsOfTheProxyAreServedWithoutAccessControl) {
    harness.objects.access_control = std::make_unique<DenyEveryone>();
    start();
    exchange("GET http://" + proxy() + "/null.gif HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body, "admin");
    exchange("GET http://" + proxy() + "/filters HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.status(), 403);
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_EQ(steps.steps(), (std::vector<std::string>{"admin"}));
}

}  // namespace
}  // namespace kelp
