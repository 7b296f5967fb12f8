// The proxy's own responses: the error page's bytes, and every own response as a client
// receives it over a loopback connection.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/handler/admin_dispatcher.h"
#include "engine/handler/handler_admin_exchange.h"
#include "engine/handler/error_page.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "support/handler_harness.h"

namespace kelp {
namespace {

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The page without its filling of blank lines.
std::string unpadded(const std::string& page) {
    const std::string end = "</html>\r\n";
    return page.substr(0, page.find(end) + end.size());
}

TEST(ErrorPage, IsPaddedWithLinesOfBlanksToJustPastTheMinimum) {
    const std::string page = error_page(404, "");
    const std::string content = unpadded(page);
    EXPECT_GE(page.size(), kErrorPageMinimumSize);
    EXPECT_LT(page.size(), kErrorPageMinimumSize + 62);
    ASSERT_EQ((page.size() - content.size()) % 62, 0u);
    const std::string blank_line = std::string(60, ' ') + "\r\n";
    for (std::size_t at = content.size(); at < page.size(); at += 62)
        EXPECT_EQ(page.substr(at, 62), blank_line);
}

TEST(ErrorPage, ShowsTheTitleTwiceAndTheMessageOnlyWhenGiven) {
    const std::string page = error_page(404, "");
    EXPECT_TRUE(page.starts_with("<html>\r\n<head>\r\n<title>HTTP Error 404: Not Found</title>\r\n"));
    EXPECT_EQ(count_of(page, "HTTP Error 404: Not Found"), 2u);
    EXPECT_NE(page.find("<h2>HTTP Error 404: Not Found</h2>\r\nThe page you are looking for"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<style type=\"text/css\">\r\n<!--\r\nh1,h2,h3,h4 {\r\n"), std::string::npos);
    EXPECT_NE(page.find("<td valign=\"top\">\r\n<h2>"), std::string::npos);

    const std::string with_message = error_page(500, "Disk full");
    EXPECT_NE(with_message.find("</h2>\r\n<b>Disk full</b><br><br>\r\nThe page"), std::string::npos);
}

TEST(ErrorPage, EscapesTheMessageAndTheReason) {
    const std::string page = error_page(403, "<script>&\"x\"");
    EXPECT_NE(page.find("<b>&lt;script&gt;&amp;&quot;x&quot;</b>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // A code without a reason shows the message as the reason, escaped, and no bold line.
    const std::string reasonless = error_page(0, "a<b");
    EXPECT_NE(reasonless.find("<title>HTTP Error 0: a&lt;b</title>"), std::string::npos);
    EXPECT_EQ(reasonless.find("<b>"), std::string::npos);
}

TEST(ErrorPage, GivesAnUnlistedCodeTheUnknownReason) {
    const std::string page = error_page(599, "why");
    EXPECT_NE(page.find("<title>HTTP Error 599: Unknown error</title>"), std::string::npos);
    EXPECT_NE(page.find("<b>why</b>"), std::string::npos);
}

// Runs one operation of the handler for each request addressed to the proxy.
class ActionDispatcher : public AdminDispatcher {
public:
    explicit ActionDispatcher(std::function<void(RequestHandler&)> action) : action_(std::move(action)) {}
    void dispatch(AdminExchange& exchange) override {
        action_(dynamic_cast<HandlerAdminExchange&>(exchange).handler());
    }

private:
    std::function<void(RequestHandler&)> action_;
};

class OwnResponsesTest : public ::testing::Test {
protected:
    // Starts a handler whose dispatcher runs action, and sends it a request for the proxy.
    // An empty request stands for a GET of "/page" of the proxy.
    void serve(std::function<void(RequestHandler&)> action, std::string request = "") {
        harness.objects.admin_dispatcher = std::make_unique<ActionDispatcher>(std::move(action));
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(harness.send(request.empty() ? page_request("GET /page") : request));
    }

    // A request line and a "Host" header that names the proxy.
    std::string page_request(const std::string& line, const std::string& rest = "\r\n") {
        return line + " HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n" + rest;
    }

    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(OwnResponsesTest, ErrorPageCarriesItsLengthAndNoTypeOrExpiry) {
    serve([](RequestHandler& handler) {
        handler.send_error_page(404, "No such <thing> & more");
        handler.set_state(HandlerState::done);
    });
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.first_line(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(body, error_page(404, "No such <thing> & more"));
    EXPECT_EQ(response.header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(response.find_header("Content-Type"), nullptr);
    EXPECT_EQ(response.find_header("Expires"), nullptr);
    EXPECT_NE(body.find("<b>No such &lt;thing&gt; &amp; more</b>"), std::string::npos);
    EXPECT_TRUE(harness.connection_ended());
}

TEST_F(OwnResponsesTest, PageCarriesExpiresLengthAndTypeInOrderAndKeepsTheConnection) {
    serve([](RequestHandler& handler) { handler.send_page_and_finish("hello", "text/plain"); });
    EXPECT_EQ(harness.read_head_bytes(),
              "HTTP/1.1 200 OK\r\nExpires: Fri, 15 Apr 1994 00:00:00 GMT\r\nContent-Length: 5\r\n"
              "Content-Type: text/plain\r\n\r\n");
    EXPECT_EQ(harness.read_bytes(5), "hello");
    // Reading request headers again: the same connection carries the next request.
    ASSERT_TRUE(harness.send(page_request("GET /again")));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(body, "hello");
}

TEST_F(OwnResponsesTest, PageWithoutContentTypeHasNoTypeHeader) {
    serve([](RequestHandler& handler) { handler.send_page_and_finish("x", ""); });
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.find_header("Content-Type"), nullptr);
    EXPECT_EQ(response.header("Expires"), "Fri, 15 Apr 1994 00:00:00 GMT");
}

TEST_F(OwnResponsesTest, RedirectToAnEmptyUrlGoesToTheRoot) {
    serve([](RequestHandler& handler) { handler.redirect_and_finish(""); });
    EXPECT_EQ(harness.read_head_bytes(), "HTTP/1.1 302 Moved\r\nLocation: /\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(OwnResponsesTest, ChallengesForTheProxyAndForItsOwnPages) {
    serve([](RequestHandler& handler) {
        handler.send_auth_required();
        handler.set_state(HandlerState::reading_request_headers);
    });
    // A request addressed to the proxy is challenged with 401 ...
    EXPECT_EQ(harness.read_head_bytes(),
              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Proxy Authentication\"\r\n"
              "Content-Length: 0\r\n\r\n");
    // ... and the empty body leaves the connection ready for the next attempt.
    ASSERT_TRUE(harness.send(page_request("GET /page")));
    EXPECT_EQ(harness.read_head_bytes(),
              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Proxy Authentication\"\r\n"
              "Content-Length: 0\r\n\r\n");
}

// A forwarded request is challenged with 407.
class ChallengingForwarding : public Forwarding {
public:
    void connect_or_gateway(RequestHandler& handler) override {
        handler.send_auth_required();
        handler.set_state(HandlerState::done);
    }
};

TEST_F(OwnResponsesTest, ChallengesAForwardedRequestWith407) {
    harness.objects.forwarding = std::make_unique<ChallengingForwarding>();
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send("GET http://example.com/ HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(harness.read_head_bytes(),
              "HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"Proxy Authentication\"\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(OwnResponsesTest, OwnResponsesAlwaysCarryTheirReason) {
    // The response member starts as a 200 without reason; the first own 200 still says OK,
    // and nothing of the earlier response's headers leaks into the next one.
    serve([](RequestHandler& handler) {
        handler.response().set_header("X-Leftover", "1");
        handler.send_connect_established();
        handler.send_redirect("http://example.com/");
        handler.set_state(HandlerState::done);
    });
    EXPECT_EQ(harness.read_head_bytes(), "HTTP/1.0 200 OK\r\nProxy-Agent: kelp/1.7.3\r\n\r\n");
    EXPECT_EQ(harness.read_head_bytes(),
              "HTTP/1.1 302 Moved\r\nLocation: http://example.com/\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(OwnResponsesTest, RequestBodyIsConsumedOncePerRequest) {
    std::mutex mutex;
    std::vector<std::string> bodies;
    int drains_after_reading = 0;
    const std::string requests = page_request("POST /form", "Content-Length: 7\r\n\r\na=1&b=2") +
                                 page_request("POST /form", "Content-Length: 3\r\n\r\nc=3");
    serve(
        [&](RequestHandler& handler) {
            std::string form;
            handler.read_request_body(form);
            const bool drained = handler.drain_request_body();
            {
                std::lock_guard<std::mutex> hold(mutex);
                bodies.push_back(form);
                drains_after_reading += drained ? 1 : 0;
            }
            handler.send_page_and_finish("ok", "");
        },
        requests);
    // Each request on the connection comes whole, with its own body.
    ASSERT_TRUE(harness.read_response(response, body));
    ASSERT_TRUE(harness.read_response(response, body));
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(bodies, (std::vector<std::string>{"a=1&b=2", "c=3"}));
    EXPECT_EQ(drains_after_reading, 2);
}

}  // namespace
}  // namespace kelp
