// The built proxy between curl and a real origin: bodies of every framing relayed byte for
// byte, the filtered and the unfiltered path alike, kept connections on both sides, the
// bodyless answers, interim answers, cut bodies, an unreachable origin and HTTP/1.0 clients.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/loopback_servers.h"
#include "support/nginx_instance.h"
#include "support/proxy_test.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;
using Framing = OriginReply::Framing;

// The reply with a Content-Type, application/octet-stream unless another is given.
OriginReply typed_reply(std::string body, Framing framing = Framing::length,
                        std::string type = "application/octet-stream") {
    // Body and type are taken by value and moved on, which spares another copy of bodies of
    // several megabytes.
    return test::reply_with(std::move(body), framing, {{"Content-Type", std::move(type)}});
}

// An HTML page of about `size` bytes with tags, comments, scripts and entities.
std::string html_page(std::size_t size) {
    // The script has comparison signs and a "</p>" inside a string, so a parser that ignores
    // script context would find tags that are not there.
    std::string page = "<!DOCTYPE html>\n<html><head><title>T &amp; t</title>"
                       "<script>if (a < b && c > d) { x = \"</p>\"; }</script></head><body>\n";
    // Only the size ends the loop; i just makes the lines differ, so that a lost or repeated piece
    // shows. The page passes the wanted size by up to one line and the closing tags.
    for (int i = 0; page.size() < size; ++i)
        page += "<p class=\"c" + std::to_string(i) + "\">Line " + std::to_string(i) +
                " <a href='/x?i=" + std::to_string(i) + "&amp;y=2'>link</a><!-- note --><br>\n";
    return page + "</body></html>\n";
}

bool is_chunked(const test::ResponseHead& head) {
    std::string coding = head.header("Transfer-Encoding");
    // Coding names are case-insensitive, and the proxy writes "Chunked". The cast to unsigned char
    // is needed because tolower is undefined for negative values other than EOF.
    for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return coding == "chunked";
}

// Filtering on (the default, with no filters configured) and off: both paths relay alike.
class ProxyForwarding : public test::ProxyTest, public ::testing::WithParamInterface<bool> {
protected:
    // Each test gets its own proxy, so the connection counts checked below belong to that test
    // alone.
    void SetUp() override {
        start_proxy(filtering() ? "filtering = true" : "filtering = false");
    }
    bool filtering() const { return GetParam(); }
};

// Each test runs twice, with the setting in its name, as in
// Filtering/ProxyForwarding.SkipsInterimAnswers/On.
INSTANTIATE_TEST_SUITE_P(Filtering, ProxyForwarding, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(ProxyForwarding, RelaysBodiesOfEveryFramingByteForByte) {
    const std::string small = test::random_bytes(1024, 1);
    const std::string large = test::random_bytes(6 << 20, 2);
    const std::string page = html_page(300000);
    struct Case {
        const char* name;
        OriginReply reply;
        std::string body;
        bool keeps_length;  // unfiltered, the client gets the origin's Content-Length
    };
    OriginReply close_delimited = typed_reply(large, Framing::close);
    close_delimited.version = "HTTP/1.0";
    // The origin codes the page while the case expects the plain text: the proxy has to decode it,
    // since curl is not asked to here.
    OriginReply gzipped = typed_reply(page, Framing::length, "text/html");
    gzipped.gzip = true;
    // This body has two layers, gzip inside chunks, and the proxy has to undo both before it
    // frames the result anew.
    OriginReply gzipped_binary = typed_reply(large, Framing::chunked);
    gzipped_binary.gzip = true;
    const Case cases[] = {
        {"small by length", typed_reply(small), small, true},
        {"large by length", typed_reply(large), large, true},
        {"large chunked", typed_reply(large, Framing::chunked), large, false},
        {"HTTP/1.0 close-delimited", close_delimited, large, false},
        {"HTML page chunked", typed_reply(page, Framing::chunked, "text/html"), page, false},
        {"gzip HTML page", gzipped, page, false},
        {"gzip binary chunked", gzipped_binary, large, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has an origin of its own, while one proxy serves them all in turn.
        HttpOrigin origin(test::always(c.reply));
        const CurlResult got = through_proxy({origin.url("/file")});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        EXPECT_EQ(got.status(), 200);
        // The sizes are compared first so that a failure shows numbers; the check of the contents
        // prints no bytes.
        EXPECT_EQ(got.body.size(), c.body.size());
        EXPECT_TRUE(got.body == c.body) << "the body differs";
        EXPECT_FALSE(got.last().has("Content-Encoding")) << "a decoded body loses its coding";
        // Filtering on, even the binary bodies go out chunked, because "/file" has no extension
        // and is taken for a page. Filtering off, a length survives only where the origin sent one
        // and the body was not decoded.
        if (c.keeps_length && !filtering()) {
            EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size()));
        } else {
            EXPECT_TRUE(is_chunked(got.last()));
            EXPECT_FALSE(got.last().has("Content-Length"));
        }
    }
}

TEST_P(ProxyForwarding, SendsTheOriginFormWithoutHopByHopHeaders) {
    HttpOrigin origin(test::always(typed_reply("ok")));
    const CurlResult got = through_proxy(
        {"-H", "Keep-Alive: 300", "-H", "Proxy-Authorization: Basic eDp5", "-H", "X-Mine: 1",
         "-H", "Host: elsewhere.example", origin.url("/a/b%20c?q=1")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_TRUE(origin.wait_for_requests(1));
    const OriginRequest request = origin.requests().at(0);
    // The origin gets the path and query without scheme and host, and "%20" arrives as it was
    // written, neither decoded nor coded twice.
    EXPECT_EQ(request.target, "/a/b%20c?q=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.header("Host"), origin.authority()) << "the URL's host, not the header's";
    EXPECT_EQ(request.header("X-Mine"), "1");
    // curl sends no such header unless told to, so this value is the proxy's own, naming codings
    // for itself to decode.
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
    // curl adds Proxy-Connection by itself when it talks to a proxy. X-Forwarded-For was not sent
    // at all, so its check shows that the proxy does not add one.
    for (const char* removed :
         {"Proxy-Connection", "Proxy-Authorization", "Keep-Alive", "Connection", "X-Forwarded-For"})
        EXPECT_FALSE(test::has_header(request.headers, removed)) << removed;
}

TEST_P(ProxyForwarding, KeepsConnectionsOnBothSides) {
    // The first answer ends by its length and the others by their last chunk, so reuse is tested
    // after both ways of ending a body.
    HttpOrigin origin([](const OriginRequest& request) {
        return typed_reply("answer to " + request.target,
                          request.target == "/one" ? Framing::length : Framing::chunked);
    });
    const CurlResult got = through_proxy({"-w", "%{stderr}%{num_connects} ", origin.url("/one"),
                                          origin.url("/two"), origin.url("/three")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.body, "answer to /oneanswer to /twoanswer to /three");
    // The three numbers are the new connections of each transfer: one, then none for the two that
    // follow.
    EXPECT_EQ(got.errors, "1 0 0 ") << "curl made one connection to the proxy";
    EXPECT_EQ(origin.connections(), 1u) << "the proxy reused its connection to the origin";
    EXPECT_EQ(proxy().client_connections(), 1);
    for (const auto& head : got.heads) EXPECT_EQ(head.header("Connection"), "Keep-Alive");
}

TEST_P(ProxyForwarding, BodylessAnswersCarryNoBodyAndKeepTheConnection) {
    HttpOrigin origin([](const OriginRequest& request) {
        OriginReply reply = typed_reply("twelve bytes");
        if (request.target == "/204") reply.status = 204, reply.reason = "No Content";
        if (request.target == "/304") reply.status = 304, reply.reason = "Not Modified";
        return reply;
    });
    // The HEAD request has a curl call to itself because -I applies to every URL of the call.
    const CurlResult head = through_proxy({"-I", origin.url("/head")});
    EXPECT_EQ(head.exit_code, 0) << head.errors;
    EXPECT_EQ(head.status(), 200);
    // Filtering on, the length is left unchecked, as a filtered answer need not promise the
    // origin's 12 bytes.
    if (!filtering()) {
        EXPECT_EQ(head.header("Content-Length"), "12");
    }
    EXPECT_FALSE(head.last().has("Transfer-Encoding"));

    // The request for /after tests the connection itself: if stray body bytes followed the 204 or
    // the 304, curl would read them as the start of the next answer.
    const CurlResult got = through_proxy({"-w", "%{stderr}%{num_connects} ", origin.url("/204"),
                                          origin.url("/304"), origin.url("/after")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 3u);
    EXPECT_EQ(got.heads[0].status, 204);
    EXPECT_EQ(got.heads[1].status, 304);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(got.heads[i].has("Transfer-Encoding")) << got.heads[i].status_line;
        EXPECT_FALSE(got.heads[i].has("Content-Length")) << got.heads[i].status_line;
    }
    EXPECT_EQ(got.body, "twelve bytes") << "only the last answer has a body";
    EXPECT_EQ(got.errors, "1 0 0 ");
}

TEST_P(ProxyForwarding, SkipsInterimAnswers) {
    OriginReply reply = typed_reply("final");
    reply.interim = {100, 102, 103};
    HttpOrigin origin(test::always(reply));
    const CurlResult got = through_proxy({origin.url("/")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    // The three interim heads end at the proxy, so the client sees the final one alone.
    ASSERT_EQ(got.heads.size(), 1u) << got.heads.front().status_line;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, "final");
}

TEST_P(ProxyForwarding, ABodyCutShortIsAnErrorForTheClient) {
    const std::string large = test::random_bytes(2 << 20, 4);
    OriginReply by_length = typed_reply(large);
    by_length.cut_after = 100000;
    OriginReply chunked = typed_reply(large, Framing::chunked);
    chunked.cut_after = 100000;
    OriginReply gzipped = typed_reply(large);
    gzipped.gzip = true;
    // Random bytes hardly compress, so a cut at 100000 falls far before the end of the two
    // megabytes, also in the coded body.
    gzipped.cut_after = 100000;
    for (const OriginReply& reply : {by_length, chunked, gzipped}) {
        HttpOrigin origin(test::always(reply));
        const CurlResult got = through_proxy({origin.url("/cut")});
        // The exact code is left open. What matters is that the proxy passes the failure on, and
        // does not close a short body with a proper last chunk or a matching length.
        EXPECT_NE(got.exit_code, 0) << "curl took a cut body for a whole one";
        EXPECT_LT(got.body.size(), large.size());
        // What arrived must be a prefix of the original. An empty body passes as well, since
        // nothing in it is wrong.
        EXPECT_TRUE(large.compare(0, got.body.size(), got.body) == 0) << "what came is intact";
    }
}

TEST_P(ProxyForwarding, AnUnreachableOriginGetsTheNotFoundPage) {
    // Nothing listens on this port, so the proxy's attempt to connect fails and it has to answer
    // by itself.
    const HostPort nobody = test::unused_port();
    const CurlResult got = through_proxy({"http://" + nobody.to_string() + "/page"});
    // Without --fail, curl counts a 404 with a complete body as a success.
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 404);
    EXPECT_NE(got.body.find("<title>HTTP Error 404: Not Found</title>"), std::string::npos);
    EXPECT_GE(got.body.size(), 8192u);
    // The proxy makes this page itself and knows its size, so it has a length with filtering on
    // and off.
    EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
}

TEST_P(ProxyForwarding, AnHttp10ClientGetsBodiesEndedByTheClose) {
    const std::string large = test::random_bytes(1 << 20, 5);
    OriginReply gzipped = typed_reply(large, Framing::chunked);
    gzipped.gzip = true;
    for (const OriginReply& reply : {typed_reply(large, Framing::chunked), gzipped}) {
        HttpOrigin origin(test::always(reply));
        const CurlResult got = through_proxy({"-0", origin.url("/a"), origin.url("/b")});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        ASSERT_EQ(got.heads.size(), 2u);
        for (const auto& head : got.heads) {
            EXPECT_EQ(head.status, 200);
            EXPECT_FALSE(head.has("Transfer-Encoding")) << "no chunks for HTTP/1.0";
            // Without chunks the close is what ends a body of unknown length, so the connection
            // cannot be kept for the second URL.
            EXPECT_EQ(head.header("Connection"), "Close");
        }
        EXPECT_TRUE(got.body == large + large);
    }
    // Two replies with two URLs each make four connections, counted over the whole loop because
    // the proxy stays the same.
    EXPECT_EQ(proxy().client_connections(), 4) << "one connection per request";
}

TEST_P(ProxyForwarding, AClientThatLeavesMidBodyDoesNotSpoilTheNextTransfer) {
    // These are 67108864 bytes. At two megabytes a second they would take about half a minute, so
    // a limit of 0.3 seconds ends well inside the body. The origin's handler refers to this
    // string, which is declared first and so outlives it.
    const std::string large = test::random_bytes(64 << 20, 8);
    HttpOrigin origin([&](const OriginRequest& request) {
        return typed_reply(request.target == "/large" ? large : "small answer");
    });
    // curl reads slowly and gives up after a moment; the proxy is then still writing.
    const CurlResult cut =
        through_proxy({"--limit-rate", "2M", "--max-time", "0.3", origin.url("/large")});
    EXPECT_NE(cut.exit_code, 0);
    const CurlResult next = through_proxy({origin.url("/small"), origin.url("/large")});
    EXPECT_EQ(next.exit_code, 0) << next.errors;
    EXPECT_TRUE(next.body == "small answer" + large) << "the next answers are whole";
    // The records are the abandoned /large, then /small, then the complete /large, and the
    // comparison below needs the first two.
    ASSERT_TRUE(origin.wait_for_requests(3));
    // The rest of the abandoned body may still be on the first connection. Reused, it would be
    // read as the head of the answer to /small.
    EXPECT_NE(origin.requests()[1].connection, origin.requests()[0].connection)
        << "the connection with an unread body is not used again";
}

// Debian's nginx as the origin: files by length, text gzip-coded by nginx itself.
TEST_P(ProxyForwarding, RelaysFilesOfNginx) {
    if (!test::nginx_installed()) GTEST_SKIP() << "nginx is not installed (/usr/sbin/nginx)";
    test::NginxInstance nginx;
    ASSERT_TRUE(nginx.running()) << nginx.error_log();
    // Twelve megabytes for the large file; the small one is its first 1024 bytes, which the
    // comparison at the end relies on.
    const std::string large = test::random_bytes(12 << 20, 6);
    std::string text;
    while (text.size() < 200000) text += "Plain text that nginx compresses. ";
    test::write_file(nginx.root() + "/large.bin", large);
    test::write_file(nginx.root() + "/small.bin", large.substr(0, 1024));
    test::write_file(nginx.root() + "/text.txt", text);
    const CurlResult got = through_proxy(
        {nginx.url("/large.bin"), nginx.url("/small.bin"), nginx.url("/text.txt")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 3u);
    // The length stays with filtering on too, unlike in the cases that ask for "/file": the ".bin"
    // extension keeps the file from being taken for a page.
    EXPECT_EQ(got.heads[0].header("Content-Length"), std::to_string(large.size()));
    EXPECT_FALSE(got.heads[2].has("Content-Encoding"));
    // The size of the decoded text is not known when the head goes out, so chunks are needed even
    // with filtering off.
    EXPECT_TRUE(is_chunked(got.heads[2])) << "decoded from gzip";
    EXPECT_TRUE(got.body == large + large.substr(0, 1024) + text);
}

}  // namespace
}  // namespace kelp
