// The request head as it goes upstream: the rewriting rules, case by case, and the head
// that is never sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/relay/upstream_request.h"
#include "engine/traffic/header_trace.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

// EXPECT_TRUE lets the caller go on after a failure and prints the head that did not parse.
void parse_request(HttpRequest& request, const std::string& head) {
    MemoryStream stream(head);
    EXPECT_TRUE(request.read_headers(stream)) << head;
}

// Parses, rewrites and writes out again. The result is the full head, so comparing it also fixes
// the order and spelling of the headers and the blank line at the end.
std::string rewritten(const std::string& head, const UpstreamRequestRules& rules) {
    HttpRequest request;
    parse_request(request, head);
    prepare_upstream_request(request, rules);
    MemoryStream out;
    EXPECT_TRUE(request.write_headers(out));
    return out.text();
}

// Leaves the other rules at their defaults, on which the cases rely: compressed answers accepted
// and no proxy on the way.
UpstreamRequestRules from_client(const std::string& client) {
    UpstreamRequestRules rules;
    rules.client_host = client;
    return rules;
}

struct RewriteCase {
    const char* what;
    std::string head;
    UpstreamRequestRules rules;
    std::string expected;
};

TEST(UpstreamRequest, RewritesTheHeadForTheUpstreamSide) {
    // A loopback client adds no X-Forwarded-For, which keeps that header out of the cases that are
    // about something else.
    UpstreamRequestRules plain = from_client("127.0.0.1");
    UpstreamRequestRules uncompressed = plain;
    // Takes Accept-Encoding out of the head, so most cases on Host and on body framing have less
    // to compare.
    uncompressed.accept_compressed = false;
    UpstreamRequestRules remote = from_client("192.168.1.5");
    // This and the next set start from the remote client, whose address would otherwise be added.
    // Its absence then comes from the flag and not from the address.
    UpstreamRequestRules anonymous = remote;
    anonymous.anonymize = true;
    UpstreamRequestRules changed = remote;
    changed.forwarded_for_changed = true;
    UpstreamRequestRules proxy = plain;
    proxy.via_proxy = true;
    UpstreamRequestRules proxy_origin_form = proxy;
    // The request line of this case holds only /a?b=1, so the scheme, host and port of the
    // absolute form have to come from here.
    proxy_origin_form.request_url = Url("http://example.com:8080/a?b=1");

    // Where several headers are added, they follow in a fixed order: X-Forwarded-For,
    // Accept-Encoding, Host, Proxy-Connection. A header that was there keeps its place, as Host
    // does in the first case. The URL outranks the client's Host: Example.com:8080 with "Host:
    // other.example" goes out as "Host: example.com:8080", in lower case, while port 80 is left
    // out.
    const std::vector<RewriteCase> cases = {
        {"origin form, version 1.1, hop-by-hop headers gone",
         "GET http://example.com/a?b=1 HTTP/1.0\r\nHost: example.com\r\nProxy-Connection: keep-alive\r\n"
         "Connection: keep-alive\r\nKeep-Alive: 300\r\nProxy-Authorization: Basic eDp5\r\nAccept: */*\r\n\r\n",
         plain,
         "GET /a?b=1 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n\r\n"},
        {"Accept-Encoding replaced", "GET http://example.com/ HTTP/1.1\r\nAccept-Encoding: br\r\n\r\n", plain,
         "GET / HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n"},
        {"Accept-Encoding removed", "GET http://example.com/ HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n",
         uncompressed, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"},
        {"Host follows an absolute URL, with a port that is not the default",
         "GET http://Example.com:8080/x HTTP/1.1\r\nHost: other.example\r\n\r\n", uncompressed,
         "GET /x HTTP/1.1\r\nHost: example.com:8080\r\n\r\n"},
        {"the default port is left out of Host", "GET http://example.com:80/x HTTP/1.1\r\n\r\n", uncompressed,
         "GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n"},
        {"origin form with its Host stays as it is", "GET /x HTTP/1.1\r\nHost: example.com:81\r\n\r\n",
         uncompressed, "GET /x HTTP/1.1\r\nHost: example.com:81\r\n\r\n"},
        {"a GET body goes chunked", "GET http://example.com/ HTTP/1.1\r\nContent-Length: 3\r\n\r\n", uncompressed,
         "GET / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nHost: example.com\r\n\r\n"},
        {"a POST keeps its length", "POST http://example.com/f HTTP/1.1\r\nContent-Length: 3\r\n\r\n",
         uncompressed, "POST /f HTTP/1.1\r\nContent-Length: 3\r\nHost: example.com\r\n\r\n"},
        {"a decoded request body loses its coding and goes chunked",
         "POST http://example.com/f HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 30\r\n\r\n",
         uncompressed, "POST /f HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nHost: example.com\r\n\r\n"},
        {"the client's address is added", "GET http://example.com/ HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n",
         remote,
         "GET / HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\nX-Forwarded-For: 192.168.1.5\r\n"
         "Accept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n"},
        {"anonymize removes it", "GET http://example.com/ HTTP/1.1\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n",
         anonymous, "GET / HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n"},
        {"a filter's own X-Forwarded-For stays",
         "GET http://example.com/ HTTP/1.1\r\nX-Forwarded-For: 1.2.3.4\r\n\r\n", changed,
         "GET / HTTP/1.1\r\nX-Forwarded-For: 1.2.3.4\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n"},
        {"through a proxy the URL stays absolute", "GET http://example.com/a HTTP/1.1\r\n\r\n", proxy,
         "GET http://example.com/a HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n"
         "Proxy-Connection: Keep-Alive\r\n\r\n"},
        {"through a proxy the origin form becomes absolute", "GET /a?b=1 HTTP/1.1\r\nHost: example.com:8080\r\n\r\n",
         proxy_origin_form,
         "GET http://example.com:8080/a?b=1 HTTP/1.1\r\nHost: example.com:8080\r\nAccept-Encoding: gzip, deflate\r\n"
         "Proxy-Connection: Keep-Alive\r\n\r\n"},
    };
    // The description of a case is printed on a mismatch, as the loop gives the same line number
    // for each.
    for (const RewriteCase& c : cases) EXPECT_EQ(rewritten(c.head, c.rules), c.expected) << c.what;
}

TEST(UpstreamRequest, OriginFormKeepsThePathAndQueryAsTheClientWroteThem) {
    // %41 is the letter A, but it must not be decoded: the server has to see the same bytes as the
    // client wrote, and %20 decoded would even break the request line.
    EXPECT_EQ(rewritten("GET http://example.com/a%20b/c?q=%41&r HTTP/1.1\r\n\r\n", from_client("127.0.0.1")),
              "GET /a%20b/c?q=%41&r HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n");
    // A URL without a path still needs one in the request line, so "/" is sent.
    EXPECT_EQ(rewritten("GET http://example.com HTTP/1.1\r\n\r\n", from_client("127.0.0.1")),
              "GET / HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nHost: example.com\r\n\r\n");
}

TEST(UpstreamRequest, HeadWithALineBreakInItsRequestLineIsNeverSent) {
    test::LogCapture log;
    HttpRequest request;
    parse_request(request, "GET /a HTTP/1.1\r\nHost: example.com\r\n\r\n");
    // Set after parsing, because in the text of a head the line break would already end the
    // request line. Written out as it is, this target would add a header line of its own.
    request.set_target("/a\r\nX-Injected: 1");
    MemoryStream server;
    HeaderTrace trace;
    EXPECT_FALSE(send_request_headers(request, server, HostPort("example.com", 80), trace));
    // Not even the part before the line break went out, so the head is checked before the first
    // byte is written.
    EXPECT_EQ(server.text(), "");
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The message names the server by host and port as passed in, which is not taken from the
    // request.
    EXPECT_TRUE(test::ends_with(lines.back(), "ERROR: Error sending request headers to example.com:80"));
}

}  // namespace
}  // namespace kelp
