// The request handler: its states and their texts, the request context it gives filters,
// and its run over a loopback connection (the end of input, a stop request, an exception,
// a run through the worker pool).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "foundation/files/paths.h"
#include "foundation/platform/handler_pool.h"
#include "foundation/time/clock.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"
#include "support/loopback_servers.h"
#include "support/recording_steps.h"

namespace kelp {
namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return test::ends_with(line, tail); });
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

TEST(HandlerState, EveryStateHasItsText) {
    const std::vector<std::string> texts = {
        "Reading request headers",  "Filtering request headers",  "Processing request",
        "Pumping request",          "Reading response headers",   "Filtering response headers",
        "Pumping response",         "Tunneling",                  "HTTP to FTP gateway",
        "Aborting server connection", "Done"};
    for (int state = 0; state <= 10; ++state)
        EXPECT_EQ(handler_state_text(static_cast<HandlerState>(state)), texts[static_cast<std::size_t>(state)]);
    EXPECT_EQ(handler_state_text(static_cast<HandlerState>(11)), "Unknown state");
}

// A handler that is never run, for the operations of its request context.
class RequestContextTest : public ::testing::Test {
protected:
    RequestContextTest() {
        objects.listen_address = HostPort("proxy.example", 8080);
        objects.redirect_to_self = "192.0.2.7:8080";
        objects.pseudo_domain = "kelp.local";
        objects.http_root_dir = "/srv/httproot/";
        objects.own_addresses = {IpAddress(0xC0000207)};  // 192.0.2.7
    }

    bool addressed(const std::string& url) { return handler.is_addressed_to_proxy(Url(url)); }

    ProcessObjects objects;
    RequestHandler handler{-1, objects};
};

TEST_F(RequestContextTest, StartsInitializingWithTheNameRequestHandler) {
    EXPECT_EQ(handler.state_text(), "Initializing");
    EXPECT_EQ(handler.name(), "Request Handler");
    handler.set_state(HandlerState::tunneling);
    EXPECT_EQ(handler.state_text(), "Tunneling");
    handler.set_state_if(false, HandlerState::pumping_request, HandlerState::done);
    EXPECT_EQ(handler.state(), HandlerState::done);
    EXPECT_EQ(handler.state_text(), "Done");
}

TEST_F(RequestContextTest, TellsWhichUrlsNameTheProxy) {
    EXPECT_TRUE(addressed("/filters"));  // no host, whatever the port
    EXPECT_TRUE(addressed("http://kelp.local/"));
    EXPECT_TRUE(addressed("http://kelp.local:9999/"));
    EXPECT_TRUE(addressed("http://localhost:8080/"));
    EXPECT_TRUE(addressed("http://127.0.0.1:8080/"));
    EXPECT_TRUE(addressed("http://127.1.2.3:8080/"));
    EXPECT_TRUE(addressed("http://0.0.0.0:8080/"));
    EXPECT_TRUE(addressed("http://proxy.example:8080/doc/"));
    EXPECT_TRUE(addressed("http://192.0.2.7:8080/"));  // one of the machine's own addresses
    EXPECT_FALSE(addressed("http://proxy.example/"));  // port 80
    EXPECT_FALSE(addressed("http://localhost:8081/"));
    EXPECT_FALSE(addressed("ftp://localhost/"));  // port 21
    EXPECT_FALSE(addressed("http://192.0.2.8:8080/"));
}

TEST_F(RequestContextTest, MakesPathsOfTheProxyAbsolute) {
    EXPECT_EQ(handler.absolute_admin_url("filters"), "http://192.0.2.7:8080/filters");
    EXPECT_EQ(handler.absolute_admin_url("/filters"), "http://192.0.2.7:8080/filters");
    EXPECT_EQ(handler.absolute_admin_url("null.gif"), "http://192.0.2.7:8080/null.gif");
    EXPECT_EQ(handler.absolute_admin_url("https://example.com/x"), "https://example.com/x");
}

TEST_F(RequestContextTest, MapsUrlsOfTheProxyToFilesOfTheHttpRoot) {
    EXPECT_EQ(handler.local_file_for(Url("http://example.com/doc/a.html")), "");
    EXPECT_EQ(handler.local_file_for(Url("http://localhost:8080/")), join_path("/srv/httproot/", "index.html"));
    EXPECT_EQ(handler.local_file_for(Url("/")), join_path("/srv/httproot/", "index.html"));
    EXPECT_EQ(handler.local_file_for(Url("http://kelp.local/doc/intro.html")),
              join_path("/srv/httproot/", "doc/intro.html"));
    EXPECT_EQ(handler.local_file_for(Url("http://kelp.local/doc/")), join_path("/srv/httproot/", "doc/"));
}

TEST_F(RequestContextTest, LogsACategoryOnlyWhenItChangesToANonEmptyOne) {
    test::LogCapture log;
    handler.set_content_category("news");
    handler.set_content_category("news");
    handler.set_content_category("");
    EXPECT_EQ(handler.content_category(), "");
    handler.set_content_category("sports");
    const auto lines = log.lines();
    EXPECT_EQ(count_containing(lines, "INFO: Content category: news"), 1u);
    EXPECT_EQ(count_containing(lines, "INFO: Content category: "), 2u);
    EXPECT_EQ(handler.content_category(), "sports");
}

TEST_F(RequestContextTest, KeepsFileKindAndProperties) {
    EXPECT_EQ(handler.file_kind(), FileKind::Unknown);
    handler.set_file_kind(FileKind::Png);
    EXPECT_EQ(handler.file_kind(), FileKind::Png);
    EXPECT_FALSE(handler.has_property("x-forwarded-for-changed"));
    handler.set_property("x-forwarded-for-changed", "1");
    handler.set_property("x-forwarded-for-changed", "2");
    EXPECT_TRUE(handler.has_property("x-forwarded-for-changed"));
    EXPECT_EQ(handler.property("x-forwarded-for-changed"), "2");
}

TEST_F(RequestContextTest, ContentTypesComeFromTheMessagesHeaders) {
    EXPECT_EQ(handler.request_content_type(), "");
    handler.request().set_header("Content-Type", "application/x-www-form-urlencoded");
    handler.response().set_header("Content-Type", "text/html; charset=utf-8");
    EXPECT_EQ(handler.request_content_type(), "application/x-www-form-urlencoded");
    EXPECT_EQ(handler.response_content_type(), "text/html; charset=utf-8");
    handler.set_response_content(content_type::text_html, "text/html");
    EXPECT_EQ(handler.response_content_kind(), content_type::text_html);
    EXPECT_EQ(handler.response_mime_type(), "text/html");
}

class HandlerRunTest : public ::testing::Test {
protected:
    test::LogCapture log;
    test::StepLog steps;
    test::HandlerHarness harness;
};

TEST_F(HandlerRunTest, ClientThatClosesAtOnceEndsTheRun) {
    ASSERT_TRUE(harness.start());
    harness.client().shutdown();
    ASSERT_TRUE(harness.finished_within(5000));
    const auto lines = log.lines();
    EXPECT_EQ(count_containing(lines, "INFO: Connect from 127.0.0.1:"), 1u);
    EXPECT_EQ(count_containing(lines, "Request: "), 0u);
}

TEST_F(HandlerRunTest, StopRequestEndsTheWaitForTheNextRequest) {
    harness.objects.values.client_timeout = 300;
    harness.objects.forwarding = std::make_unique<test::RecordingForwarding>(steps);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send("GET http://example.com/ HTTP/1.1\r\n\r\n"));
    HttpResponse response;
    std::string body;
    ASSERT_TRUE(harness.read_response(response, body));
    // The handler now waits for a further request on the connection.
    EXPECT_FALSE(harness.finished_within(100));
    harness.request_stop();
    EXPECT_TRUE(harness.finished_within(5000));
    EXPECT_TRUE(harness.connection_ended());
}

TEST_F(HandlerRunTest, MissingFilesAndUnreachableServersAnswer404) {
    ASSERT_TRUE(harness.start());
    HttpResponse response;
    std::string body;
    // A request for the proxy goes to the files of the HTTP root: none here, and the
    // connection stays for the next request.
    ASSERT_TRUE(harness.send("GET /doc/ HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 404);
    // A request for a server that cannot be reached: 404, and the connection ends.
    ASSERT_TRUE(harness.send("GET http://" + test::unused_port().to_string() + "/ HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 404);
    EXPECT_TRUE(harness.connection_ended());
}

// Raises a standard range error from the dispatcher's step.
class ThrowingDispatcher : public AdminDispatcher {
public:
    void dispatch(AdminExchange&) override { throw std::out_of_range("index 7 past the end"); }
};

TEST_F(HandlerRunTest, ExceptionIsLoggedWithTheStateAndEndsTheConnection) {
    harness.objects.values.filtering = false;
    harness.objects.admin_dispatcher = std::make_unique<ThrowingDispatcher>();
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send("GET /filters HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n\r\n"));
    ASSERT_TRUE(harness.finished_within(5000));
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_TRUE(has_line(log.lines(),
                         "ERROR: Exception in Request Handler (Processing request): index 7 past the end"));
}

TEST_F(HandlerRunTest, RunsOnTheWorkerPoolFromAcceptedSocketToTheEnd) {
    harness.objects.forwarding = std::make_unique<test::RecordingForwarding>(steps);
    ServerSocket listener;
    ASSERT_TRUE(listener.listen(HostPort("127.0.0.1", 0)));
    SocketStream client;
    client.set_receive_timeout(10000);
    ASSERT_TRUE(client.connect(HostPort("127.0.0.1", listener.local_port()), 5000));
    int descriptor = -1;
    ASSERT_TRUE(listener.accept(descriptor));
    HandlerPool pool(2, false);
    pool.submit(new RequestHandler(descriptor, harness.objects));

    const std::string request = "GET http://example.com/a HTTP/1.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(client.write(request.data(), request.size()), request.size());
    BufferedStream reader(client);
    HttpResponse response;
    ASSERT_TRUE(response.read_headers(reader));
    EXPECT_EQ(response.status(), 200);
    std::string body(9, '\0');
    ASSERT_EQ(reader.read(body.data(), body.size()), body.size());
    EXPECT_EQ(body, "forwarded");
    char more = 0;
    EXPECT_EQ(reader.read(&more, 1), 0u);  // the handler ended and closed the connection
    EXPECT_TRUE(test::wait_until([&] { return pool.busy_count() == 0; }));
    pool.stop_all();
}

}  // namespace
}  // namespace kelp
