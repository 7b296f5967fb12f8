// The built proxy between a client and an origin that sends its body in pieces and waits
// between them: every piece reaches the client while the origin still waits, in each
// framing, with filtering on and off, for pages that pass the HTML path too. And the
// framing tells an HTTP/1.0 client a cut body from a whole one.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/http/http_response.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/loopback_client.h"
#include "support/origin_peer.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"

namespace kelp {
namespace {

enum class Framing { length, chunked, close, gzip_chunked };

// A body in two pieces, and how the origin frames it.
struct PausedBody {
    const char* name;
    Framing framing;
    std::string path;
    std::string type;
    std::string first;
    std::string second;
};

// gzip coding of the two pieces, the first flushed so that it can be decoded alone.
std::vector<std::string> gzip_pieces(const std::string& first, const std::string& second) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::string> pieces;
    for (const auto& [data, mode] : {std::pair{&first, Z_SYNC_FLUSH}, std::pair{&second, Z_FINISH}}) {
        std::string out(deflateBound(&stream, data->size()) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data->data()));
        stream.avail_in = static_cast<uInt>(data->size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, mode);
        out.resize(out.size() - stream.avail_out);
        pieces.push_back(out);
    }
    deflateEnd(&stream);
    return pieces;
}

// What the origin writes: the head with the first piece, then the rest.
std::vector<std::string> origin_writes(const PausedBody& body) {
    const std::string type = "Content-Type: " + body.type + "\r\n";
    switch (body.framing) {
        case Framing::length:
            return {"HTTP/1.1 200 OK\r\n" + type + "Content-Length: " +
                        std::to_string(body.first.size() + body.second.size()) + "\r\n\r\n" + body.first,
                    body.second};
        case Framing::chunked:
            return {"HTTP/1.1 200 OK\r\n" + type + "Transfer-Encoding: chunked\r\n\r\n" +
                        test::chunk_of(body.first),
                    test::chunk_of(body.second) + "0\r\n\r\n"};
        case Framing::close:
            return {"HTTP/1.0 200 OK\r\n" + type + "\r\n" + body.first, body.second};
        case Framing::gzip_chunked: {
            const std::vector<std::string> coded = gzip_pieces(body.first, body.second);
            return {"HTTP/1.1 200 OK\r\n" + type + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        test::chunk_of(coded[0]),
                    test::chunk_of(coded[1]) + "0\r\n\r\n"};
        }
    }
    return {};
}

class ProxyStreaming : public test::ProxyTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { start_proxy(GetParam() ? "filtering = true" : "filtering = false"); }
};

INSTANTIATE_TEST_SUITE_P(Filtering, ProxyStreaming, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_P(ProxyStreaming, EachPieceReachesTheClientWhileTheOriginWaits) {
    const std::string event = "data: first event\n\n";
    const std::string later = "data: second event\n\n";
    const PausedBody bodies[] = {
        {"events by length", Framing::length, "/events.txt", "text/event-stream", event, later},
        {"events chunked", Framing::chunked, "/events.txt", "text/event-stream", event, later},
        {"events until the close", Framing::close, "/events.txt", "text/event-stream", event, later},
        {"gzip-coded events", Framing::gzip_chunked, "/events.txt", "text/event-stream", event, later},
        // The page's first piece ends inside a text.
        {"page chunked", Framing::chunked, "/page.html", "text/html",
         "<html><body><h1>Progress</h1><p>first part", " and the rest</p></body></html>"},
        {"page by length", Framing::length, "/page.html", "text/html",
         "<html><body><p>Loading", "... done</p></body></html>"},
        {"gzip-coded page", Framing::gzip_chunked, "/page.html", "text/html",
         "<html><body><p>Loading", "... done</p></body></html>"},
        // Without an extension the URL is taken for a page; the body is not one.
        {"binary stream", Framing::length, "/feed", "application/octet-stream",
         std::string("\x01\x02\x03 first", 9), std::string("\x04\x05 second", 9)},
    };
    for (const PausedBody& body : bodies) {
        SCOPED_TRACE(body.name);
        const std::vector<std::string> writes = origin_writes(body);
        test::PausedTransfer origin;
        ASSERT_TRUE(origin.start(proxy().port(), origin.url(body.path), writes[0]));

        // The origin now waits: the first piece must come without it.
        test::PausedClient& client = origin.client();
        ASSERT_TRUE(client.read_head());
        EXPECT_EQ(client.response().status(), 200);
        EXPECT_EQ(client.read_body(body.first.size()), body.first) << "the first piece was held back";

        ASSERT_TRUE(origin.send(writes[1]));
        if (body.framing == Framing::close) origin.peer().close();
        EXPECT_EQ(client.read_body(body.first.size() + body.second.size()), body.first + body.second);
    }
}

// A body that the proxy passes unchanged keeps the server's length, by which an HTTP/1.0
// client tells a cut body from a whole one; a body it can only read up to the close ends
// with a reset when it failed. (A filtered page passes the HTML stages, which may change
// it: it has no length.)
TEST_P(ProxyStreaming, AnHttp10ClientCanTellACutBody) {
    const std::string page = "<html><body>" + std::string(50000, 'x') + "</body></html>";
    const std::string large = test::random_bytes(1 << 20, 7);
    struct Case {
        const char* name;
        test::OriginReply reply;
        bool keeps_length;  // the client gets the origin's Content-Length
    };
    test::OriginReply page_by_length = test::reply_with(page, test::OriginReply::Framing::length,
                                                        {{"Content-Type", "text/html"}});
    test::OriginReply data_by_length = test::reply_with(large, test::OriginReply::Framing::length,
                                                        {{"Content-Type", "application/octet-stream"}});
    test::OriginReply page_chunked = test::reply_with(page, test::OriginReply::Framing::chunked,
                                                      {{"Content-Type", "text/html"}});
    test::OriginReply data_chunked = test::reply_with(large, test::OriginReply::Framing::chunked,
                                                      {{"Content-Type", "application/octet-stream"}});
    const Case cases[] = {
        {"page by length", page_by_length, !GetParam()},
        {"data by length", data_by_length, true},
        {"page chunked", page_chunked, false},
        {"data chunked", data_chunked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool cut : {false, true}) {
            test::OriginReply reply = c.reply;
            if (cut) reply.cut_after = reply.body.size() / 2;
            test::HttpOrigin origin(test::always(reply));
            const test::CurlResult got = through_proxy({"-0", origin.url(c.name[0] == 'p' ? "/p.html" : "/d.bin")});
            if (!cut) {
                EXPECT_EQ(got.exit_code, 0) << got.errors;
                EXPECT_TRUE(got.body == reply.body);
                if (c.keeps_length) {
                    EXPECT_EQ(got.header("Content-Length"), std::to_string(reply.body.size()));
                }
            } else {
                EXPECT_NE(got.exit_code, 0) << "curl took a cut body for a whole one";
                EXPECT_LT(got.body.size(), reply.body.size());
            }
        }
    }
}

}  // namespace
}  // namespace kelp
