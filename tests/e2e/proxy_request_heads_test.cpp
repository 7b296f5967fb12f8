// The built proxy reads request heads as RFC 9112 and RFC 9110 have them, so that no server
// behind it can read a request otherwise: hostile heads get 400 and go nowhere, a head with
// two framings ends its connection, the options that "Connection" names stay on their hop,
// a target of "//" names no host. And "bind_to = 0.0.0.0" redirects to an address a
// browser can reach.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/stream_copy.h"
#include "support/http_origin.h"
#include "support/loopback_client.h"
#include "support/proxy_test.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// Replaces every "ORIGIN" in the text with the origin's "127.0.0.1:port".
std::string with_origin(std::string text, const HttpOrigin& origin) {
    for (std::size_t at = text.find("ORIGIN"); at != std::string::npos; at = text.find("ORIGIN"))
        text.replace(at, 6, origin.authority());
    return text;
}

// What the proxy answered on one connection, read until it closed it (or 10 s passed).
struct Exchange {
    std::string answer;
    bool closed = false;
};

Exchange exchange(int proxy_port, const std::string& request) {
    Exchange result;
    const std::unique_ptr<SocketStream> client = test::connect_to(proxy_port);
    if (!client || !client->write_string(request)) return result;
    char buffer[4096];
    while (std::size_t got = client->read(buffer, sizeof buffer)) result.answer.append(buffer, got);
    result.closed = client->last_error() == 0;
    return result;
}

// One response read from a kept connection: its head and its body.
struct Answer {
    HttpResponse head;
    std::string body;
};

bool read_answer(BufferedStream& reader, const std::string& method, Answer& answer) {
    HttpRequest request;
    request.parse_first_line(method + " / HTTP/1.1");
    if (!answer.head.read_headers(reader)) return false;
    return read_all(*answer.head.body_reader(reader, request), answer.body);
}

class ProxyRequestHeads : public test::ProxyTest {};

TEST_F(ProxyRequestHeads, RefusesHeadsThatAnotherParserCouldReadOtherwise) {
    start_proxy();
    HttpOrigin origin(test::always(test::reply_with("served")));
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"bare CR in a value", "GET http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nX-A: a\rTransfer-Encoding: chunked\r\n\r\n"},
        {"bare CR in the request line", "GET http://ORIGIN/\rx HTTP/1.1\r\nHost: ORIGIN\r\n\r\n"},
        {"CR line ends", "GET http://ORIGIN/ HTTP/1.1\rHost: ORIGIN\r\r"},
        {"two Host lines", "GET / HTTP/1.1\r\nHost: ORIGIN\r\nHost: elsewhere.example\r\n\r\n"},
        {"Host with user information", "GET / HTTP/1.1\r\nHost: user@ORIGIN\r\n\r\n"},
        {"Host with a blank", "GET / HTTP/1.1\r\nHost: ORIGIN extra\r\n\r\n"},
        {"Host with a port too large", "GET http://ORIGIN/ HTTP/1.1\r\nHost: 127.0.0.1:99999\r\n\r\n"},
        {"Host with a port not a number", "GET http://ORIGIN/ HTTP/1.1\r\nHost: 127.0.0.1:8o\r\n\r\n"},
        {"Host with a scheme", "GET / HTTP/1.1\r\nHost: http://ORIGIN\r\n\r\n"},
        {"blank inside a name",
         "POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nTransfer Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"name outside the token set", "GET http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nX\x01Y: 1\r\n\r\n"},
        {"line without a colon", "GET http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nnonsense\r\n\r\n"},
        {"empty name", "GET http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\n: value\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange got = exchange(proxy().port(), with_origin(c.head, origin));
        EXPECT_EQ(got.answer.substr(0, 13), "HTTP/1.1 400 ") << got.answer.substr(0, 200);
        EXPECT_TRUE(got.closed) << "the connection stays open after a refused head";
    }
    EXPECT_TRUE(origin.requests().empty()) << "a refused request reached the origin: "
                                           << origin.requests().front().head;
}

// Read by Transfer-Encoding, the body would be shorter for a reader that takes the length:
// the bytes after it are never read as a request of their own.
TEST_F(ProxyRequestHeads, ARequestWithBothFramingsEndsItsConnection) {
    start_proxy();
    HttpOrigin origin(test::always(test::reply_with("served")));
    const Exchange got = exchange(
        proxy().port(),
        with_origin("POST http://ORIGIN/form HTTP/1.1\r\nHost: ORIGIN\r\nContent-Length: 30\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
                    "GET http://ORIGIN/smuggled HTTP/1.1\r\nHost: ORIGIN\r\n\r\n",
                    origin));
    EXPECT_EQ(got.answer.substr(0, 13), "HTTP/1.1 200 ");
    EXPECT_NE(got.answer.find("Connection: Close\r\n"), std::string::npos) << got.answer;
    EXPECT_TRUE(got.closed);
    const std::vector<OriginRequest> requests = origin.requests();
    ASSERT_EQ(requests.size(), 1u) << "the bytes after the body were read as a request";
    EXPECT_EQ(requests[0].target, "/form");
    EXPECT_EQ(requests[0].body, "abc");
    EXPECT_FALSE(test::has_header(requests[0].headers, "Content-Length"));
}

// The options that "Connection" names are removed on the way, both ways; the headers by
// which the next hop reads the body stay.
TEST_F(ProxyRequestHeads, ConnectionOptionsStayOnTheirHop) {
    start_proxy();
    HttpOrigin origin([](const OriginRequest&) {
        return test::reply_with("answer", OriginReply::Framing::length,
                                {{"Connection", "X-Hop"}, {"X-Hop", "1"}, {"X-Kept", "2"}});
    });
    const std::unique_ptr<SocketStream> client = test::connect_to(proxy().port());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->write_string(with_origin(
        "POST http://ORIGIN/form HTTP/1.1\r\nHost: ORIGIN\r\nConnection: X-Secret, content-length\r\n"
        "Connection: x-more\r\nX-Secret: 1\r\nX-More: 2\r\nX-Other: 3\r\nContent-Length: 5\r\n\r\nhello",
        origin)));
    BufferedStream reader(*client);
    Answer answer;
    ASSERT_TRUE(read_answer(reader, "POST", answer));
    EXPECT_EQ(answer.head.status(), 200);
    EXPECT_EQ(answer.body, "answer");
    EXPECT_EQ(answer.head.find_header("X-Hop"), nullptr);
    EXPECT_EQ(answer.head.header("X-Kept"), "2");

    ASSERT_TRUE(origin.wait_for_requests(1));
    const OriginRequest request = origin.requests().at(0);
    EXPECT_FALSE(test::has_header(request.headers, "X-Secret"));
    EXPECT_FALSE(test::has_header(request.headers, "X-More"));
    EXPECT_EQ(request.header("X-Other"), "3");
    EXPECT_EQ(request.header("Content-Length"), "5");
    EXPECT_EQ(request.body, "hello");
}

// A target that begins with "//" is a path on the server that Host names.
TEST_F(ProxyRequestHeads, ATargetOfTwoSlashesIsAPath) {
    start_proxy();
    HttpOrigin origin(test::always(test::reply_with("served")));
    const Exchange got = exchange(
        proxy().port(), with_origin("GET //evil.example/x?q=1 HTTP/1.1\r\nHost: ORIGIN\r\nConnection: close\r\n\r\n",
                                    origin));
    EXPECT_EQ(got.answer.substr(0, 13), "HTTP/1.1 200 ") << got.answer.substr(0, 200);
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].target, "//evil.example/x?q=1");
    EXPECT_EQ(origin.requests()[0].header("Host"), origin.authority());
}

// Listening on 0.0.0.0 is listening on every address: the proxy's redirects to itself name
// an address of the machine, never 0.0.0.0. Only loopback clients are served meanwhile.
TEST_F(ProxyRequestHeads, EveryAddressWrittenAsZerosRedirectsToAnAddressOfTheMachine) {
    start_proxy("bind_to = 0.0.0.0:@PORT@\nclient_ip_allow = 127.0.0.1");
    const Exchange got = exchange(proxy().port(), "GET https://shop.example/ HTTP/1.1\r\nHost: shop.example\r\n"
                                                  "Connection: close\r\n\r\n");
    ASSERT_EQ(got.answer.substr(0, 13), "HTTP/1.1 302 ") << got.answer.substr(0, 200);
    const std::size_t at = got.answer.find("Location: http://");
    ASSERT_NE(at, std::string::npos);
    const std::string location = got.answer.substr(at + 10, got.answer.find("\r\n", at) - at - 10);
    EXPECT_EQ(location.find("http://0.0.0.0"), std::string::npos) << location;
    EXPECT_NE(location.find(":" + std::to_string(proxy().port()) + "/scheme-not-supported"), std::string::npos)
        << location;
}

}  // namespace
}  // namespace kelp
