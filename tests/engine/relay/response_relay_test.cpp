// The response side of forwarding over streams in memory: interim heads, the content kind,
// the client head chosen for each kind of client and response, and bodies relayed whole,
// decoded, or left cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/relay/response_relay.h"
#include "engine/traffic/header_trace.h"
#include "foundation/streams/gzip_writer.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/memory_client.h"

namespace kelp {
namespace {

// ASSERT_TRUE needs a void function and leaves only this helper. After a head that does not parse,
// the test is marked as failed but goes on with a half-filled request.
void parse_request(HttpRequest& request, const std::string& head) {
    MemoryStream stream(head);
    ASSERT_TRUE(request.read_headers(stream)) << head;
}

// The stream dies with this call, so this suits tests that look at the head alone. Where a body
// follows, the head has to be read from a stream that stays alive, as Relay does, because
// body_reader continues on that same stream.
void parse_response(HttpResponse& response, const std::string& head) {
    MemoryStream stream(head);
    ASSERT_TRUE(response.read_headers(stream)) << head;
}

std::string gzip(const std::string& text) {
    MemoryStream out;
    {
        // The inner block destroys the writer before the text is taken, so whatever it writes at
        // flush or at destruction is part of the returned bytes.
        GzipWriter writer(out);
        writer.write(text.data(), text.size());
        writer.flush();
    }
    return out.text();
}

// Compares line endings, so a test names the level and the message and ignores whatever stands
// before them. A count, unlike a search, also shows a line that was logged twice.
int count_ending(const std::vector<std::string>& lines, const std::string& tail) {
    int n = 0;
    for (const auto& line : lines) n += test::ends_with(line, tail) ? 1 : 0;
    return n;
}

TEST(FinalResponse, InterimHeadsAreReadAndDroppedButSwitchingProtocolsIsFinal) {
    test::LogCapture log;
    HeaderTrace trace;
    // Four heads back to back. The reader has to pass over 100, 102 and 103 and stop at the 200.
    MemoryStream server(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    HttpResponse response;
    ASSERT_TRUE(read_final_response(response, server, trace));
    EXPECT_EQ(response.status(), 200);
    // Link came with the 103. Finding it here would mean that headers of a dropped head leak into
    // the final one.
    EXPECT_EQ(response.header("Link"), "");
    // The level depends on the position: the first interim head is logged at INFO, later ones at
    // DEBUG, and the final head at INFO again.
    EXPECT_EQ(count_ending(log.lines(), "INFO: Response: HTTP/1.1 100 Continue"), 1);
    EXPECT_EQ(count_ending(log.lines(), "DEBUG: Response: HTTP/1.1 103 Early Hints"), 1)
        << "interim answers after the first are logged at DEBUG";
    EXPECT_EQ(count_ending(log.lines(), "INFO: Response: HTTP/1.1 200 OK"), 1);

    // A 200 head follows on purpose: if 101 were dropped like the other 1xx heads, the status
    // would come out as 200.
    MemoryStream switching("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n");
    ASSERT_TRUE(read_final_response(response, switching, trace));
    EXPECT_EQ(response.status(), 101);

    // The stream ends after the interim head, so there is no final response to give and the read
    // fails.
    MemoryStream only_interim("HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_FALSE(read_final_response(response, only_interim, trace));

    // Twenty interim answers are read; the 21st ends the wait, whatever follows.
    std::string endless;
    // One such head is 27 bytes long, 23 of text and two line ends. Cutting at 27 * count
    // therefore leaves exactly that many whole heads: 540 bytes for 20 and 567 for 21.
    for (int i = 0; i < 30; ++i) endless += "HTTP/1.1 102 Processing\r\n\r\n";
    for (int count : {20, 21}) {
        MemoryStream server_heads(endless.substr(0, 27 * count) + "HTTP/1.1 200 OK\r\n\r\n");
        int interim = 0;
        // With 20 interim heads the 200 is reached and the call succeeds. With 21 it fails
        // although the same 200 follows.
        EXPECT_EQ(read_final_response(response, server_heads, trace, interim), count == 20) << count;
        // The head that ends the wait is counted too, so the second pass gives 21 and not 20.
        EXPECT_EQ(interim, count);
    }
}

// The kind and the MIME text go in as the guess and come out replaced or untouched, so each row
// checks both outputs as well as the return value.
TEST(ContentKind, ServerTypesReplaceTheGuessUnlessPlainTextOrUnknown) {
    struct Case {
        const char* content_type;
        ContentType guessed;
        ContentType kind;
        const char* mime;
        bool changed;
    };
    // The second row shows that letter case, a space before the semicolon and the parameters do
    // not matter. text/plain replaces only the guess "any": against a javascript guess it is
    // ignored. In the last row the kind stays javascript, yet the MIME text takes the server's
    // spelling.
    const Case cases[] = {
        {"text/html; charset=utf-8", content_type::any, content_type::text_html, "text/html", true},
        {"Text/HTML ;charset=x", content_type::jpeg, content_type::text_html, "text/html", true},
        {"text/plain", content_type::any, content_type::text_plain, "text/plain", true},
        {"text/plain", content_type::javascript, content_type::javascript, "text/javascript", false},
        {"application/x-unknown", content_type::gif, content_type::gif, "image/gif", false},
        {"", content_type::text_html, content_type::text_html, "text/html", false},
        {"image/gif", content_type::gif, content_type::gif, "image/gif", false},
        {"application/x-javascript", content_type::javascript, content_type::javascript,
         "application/x-javascript", false},
    };
    for (const Case& c : cases) {
        ContentType kind = c.guessed;
        // Starts from the guess's own MIME text, which is why the unknown type in the gif row is
        // expected to leave "image/gif".
        std::string mime(content_type_mime(c.guessed));
        // The result reports a change of kind, not of MIME text: the application/x-javascript row
        // changes the text and still expects false.
        EXPECT_EQ(content_kind_from_type(c.content_type, kind, mime), c.changed) << c.content_type;
        EXPECT_EQ(kind, c.kind) << c.content_type;
        EXPECT_EQ(mime, c.mime) << c.content_type;
    }
}

TEST(ClientHead, ChunkedOnlyForHttp11ClientsAndNeverForResponsesWithoutBody) {
    struct Case {
        const char* what;
        std::string request;
        std::string response;
        // Says whether the body's length may be passed on. It is not enough alone: a response with
        // a Content-Encoding loses its length even when this is true, since the decoded body has
        // another size.
        bool keep_length;
        // Expected: Transfer-Encoding, Content-Length, Connection and the client's keep-alive.
        std::string transfer_encoding;
        // An empty string in these columns expects header() to give nothing for that name.
        std::string content_length;
        std::string connection;
        bool keep_alive;
    };
    const std::string get11 = "GET / HTTP/1.1\r\n\r\n";
    const std::string get10 = "GET / HTTP/1.0\r\n\r\n";
    const std::string head11 = "HEAD / HTTP/1.1\r\n\r\n";
    // "Chunked" is what the proxy writes itself, while "chunked" in lower case is the server's own
    // header passed through. A 1.0 client cannot read chunks, so without a length the close has to
    // mark the end of the body and keep-alive goes. HEAD, 204 and 304 have no body to delimit, so
    // their connection stays open without a length or chunks.
    const std::vector<Case> cases = {
        {"length kept", get11, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, "", "5", "Keep-Alive", true},
        {"length that may change", get11, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, "Chunked", "",
         "Keep-Alive", true},
        {"decoded content", get11, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Encoding: GZIP\r\n\r\n", true,
         "Chunked", "", "Keep-Alive", true},
        {"body up to the server's close", get11, "HTTP/1.0 200 OK\r\n\r\n", true, "Chunked", "", "Keep-Alive",
         true},
        {"server's chunks to a 1.1 client", get11, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true,
         "chunked", "", "Keep-Alive", true},
        {"1.0 client, length kept", get10, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, "", "5",
         "Keep-Alive", true},
        {"1.0 client, body that may change", get10, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, "", "",
         "Close", false},
        {"1.0 client, server's chunks", get10, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, "",
         "", "Close", false},
        {"1.0 client, up to the close", get10, "HTTP/1.0 200 OK\r\n\r\n", true, "", "", "Close", false},
        {"HEAD keeps the length it can vouch for", head11, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true,
         "", "5", "Keep-Alive", true},
        {"HEAD with a length that may change", head11, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, "",
         "", "Keep-Alive", true},
        {"HEAD of decoded content", head11,
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Encoding: gzip\r\n\r\n", true, "", "", "Keep-Alive", true},
        {"204", get11, "HTTP/1.1 204 No Content\r\n\r\n", false, "", "", "Keep-Alive", true},
        {"304", get11, "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n", true, "", "", "Keep-Alive", true},
        {"304 of a filtered page", get11, "HTTP/1.1 304 Not Modified\r\n\r\n", false, "", "", "Keep-Alive", true},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        parse_request(request, c.request);
        HttpResponse response;
        parse_response(response, c.response);
        // A 1.1 request gives a client with keep-alive on, a 1.0 request one with it off. The 1.0
        // rows that expect Close start that way and show that the head does not turn it on.
        test::MemoryClient client(request.version().compare(HttpVersion{1, 1}) >= 0);
        // A client below 1.1 arrives with keep-alive already off, except in the rows that
        // show what the head does on its own.
        if (c.keep_alive) client.set_keep_alive(true);
        prepare_client_response(response, request, c.keep_length, client);
        // The status line carries the proxy's own version, also in the rows where the server
        // answered with HTTP/1.0.
        EXPECT_EQ(response.version().to_text(), "HTTP/1.1") << c.what;
        EXPECT_EQ(response.header("Transfer-Encoding"), c.transfer_encoding) << c.what;
        EXPECT_EQ(response.header("Content-Length"), c.content_length) << c.what;
        // The body reaches the client decoded, so the coding must be gone even in the rows where
        // the server named one.
        EXPECT_EQ(response.header("Content-Encoding"), "") << c.what;
        // The header and the client's flag have to agree. If the head promised Keep-Alive and the
        // flag said otherwise, the client would wait on a connection about to close.
        EXPECT_EQ(response.header("Connection"), c.connection) << c.what;
        EXPECT_EQ(client.keep_alive(), c.keep_alive) << c.what;
    }
}

TEST(ClientHead, ServerConnectionHeadersGiveWayToTheClientsOwn) {
    HttpRequest request;
    parse_request(request, "GET / HTTP/1.1\r\n\r\n");
    HttpResponse response;
    parse_response(response, "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\nContent-Length: 0\r\n\r\n");
    // Keep-alive is off for this client although the request is 1.1 and the server offers to keep
    // its connection, so only the client's flag can explain the Close.
    test::MemoryClient client(false);
    prepare_client_response(response, request, true, client);
    MemoryStream out;
    ASSERT_TRUE(response.write_headers(out));
    // Comparing the whole text shows that the server's Keep-Alive header is gone too and that its
    // Connection header was replaced, not doubled.
    EXPECT_EQ(out.text(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n");
}

// A client's request and a server's response, the body relayed as its body reader gives it.
struct Relay {
    // The order matters: reading the head leaves the server stream at the first byte of the body,
    // and the body reader is then built from the parsed head and the request, since an answer to
    // HEAD has no body whatever its headers say.
    Relay(const std::string& client_request, const std::string& server_response)
        : server(server_response) {
        parse_request(request, client_request);
        EXPECT_TRUE(response.read_headers(server));
        reader = response.body_reader(server, request);
        client.set_keep_alive(request.version().compare(HttpVersion{1, 1}) >= 0);
    }
    // Reads the body to its end, so a Relay is good for one run.
    bool run(bool keep_length = true) { return relay_body(*reader, response, request, keep_length, client); }

    HttpRequest request;
    HttpResponse response;
    // Declared before the reader that draws on it, so that it is destroyed after it.
    MemoryStream server;
    std::unique_ptr<Stream> reader;
    test::MemoryClient client;
};

// Each relay() starts from a new client and server, but the log runs through the whole test.
// Checks on it therefore look at the last line.
class RelayTest : public ::testing::Test {
protected:
    // Replaces the previous Relay, so a reference taken through client() earlier is no longer
    // valid.
    bool relay(const std::string& client_request, const std::string& server_response, bool keep_length = true) {
        current = std::make_unique<Relay>(client_request, server_response);
        return current->run(keep_length);
    }
    // Needs an earlier relay(), since current is null until then.
    const test::MemoryClient& client() const { return current->client; }

    test::LogCapture log;
    std::unique_ptr<Relay> current;
};

TEST_F(RelayTest, GzipIsDecodedAndSentChunked) {
    // A run of one letter packs far below 3000 bytes, so the server's Content-Length would be
    // wrong for the decoded page.
    const std::string page(3000, 'p');
    const std::string coded = gzip(page);
    ASSERT_TRUE(relay("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                                    std::to_string(coded.size()) + "\r\n\r\n" + coded));
    // Adding 4 to the position of the blank line keeps those four bytes in the head that is
    // compared.
    EXPECT_EQ(client().text().substr(0, client().text().find("\r\n\r\n") + 4),
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nConnection: Keep-Alive\r\n\r\n");
    std::string body;
    EXPECT_TRUE(test::decode_chunked(client().body(), body));
    EXPECT_EQ(body, page);
}

TEST_F(RelayTest, PlainBodyKeepsItsLengthAndBytes) {
    // EXTRA lies beyond the five bytes announced and must stay unread, though the stream still
    // holds it.
    ASSERT_TRUE(relay("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"));
    EXPECT_EQ(client().text(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n\r\nhello");
}

TEST_F(RelayTest, Http10ClientGetsTheBodyUnchunkedUpToTheClose) {
    ASSERT_TRUE(relay("GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
    // The chunks of 3 and 2 bytes arrive joined and without their sizes. With no length either,
    // the client learns the end from the close.
    EXPECT_EQ(client().text(), "HTTP/1.1 200 OK\r\nConnection: Close\r\n\r\nabcde");
    EXPECT_FALSE(client().keep_alive());
}

TEST_F(RelayTest, HeadAnswerCarriesNoBody) {
    ASSERT_TRUE(relay("HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false));
    // Passing false drops the length, and no chunking takes its place because no body follows.
    EXPECT_EQ(client().text(), "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n");
}

// The client has to be able to see the cut: chunks go out without the closing zero chunk, and a
// body with a length stays shorter than announced.
TEST_F(RelayTest, CutBodiesAreNeverFinishedAsWhole) {
    struct Case {
        const char* what;
        std::string response;
        // Empty means that the body went out in chunks, where the test asks only that decoding
        // fails. Otherwise these are the exact bytes expected.
        std::string sent_body;
        // Null leaves the end of the message unchecked, and only the receiving error before it is
        // compared.
        const char* error;
    };
    const std::string coded = gzip(std::string(5000, 'z'));
    const Case cases[] = {
        {"cut chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nab", "",
         "Message body ended early"},
        {"cut length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "hello", "Message body ended early"},
        {"cut gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + coded.substr(0, coded.size() / 2), "",
         nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(relay("GET / HTTP/1.1\r\n\r\n", c.response)) << c.what;
        // A copy, because the next case replaces the client it came from.
        const std::string sent = client().body();
        if (c.sent_body.empty()) {
            std::string body;
            EXPECT_FALSE(test::decode_chunked(sent, body)) << c.what;
        } else {
            EXPECT_EQ(sent, c.sent_body) << c.what;
        }
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("ERROR: Error receiving from server: "), std::string::npos) << c.what;
        if (c.error) {
            EXPECT_TRUE(test::ends_with(lines.back(), c.error)) << c.what;
        }
    }
}

// A writer that takes nothing, for a client that went away.
class RefusingStream : public Stream {
public:
    // Zero bytes taken has to count as a failure: a loop that simply tried again would never end.
    std::size_t write(const void*, std::size_t) override { return 0; }
    int last_error() const override { return 104; }
    // Ignores the code, so the expected message does not depend on the platform's wording.
    std::string error_text(int) const override { return "Connection reset by peer"; }
};

class RefusingClient : public test::MemoryClient {
public:
    // Replaces only the way to write; the rest of the client behaves as in the other tests.
    Stream& writer() override { return refusing_; }

private:
    RefusingStream refusing_;
};

// The server's side is whole, all five bytes are there, so the failure can come only from writing
// to the client and must not be reported as a receiving error.
TEST(RelayFailure, ClientThatTakesNothingIsReportedAsASendError) {
    test::LogCapture log;
    HttpRequest request;
    parse_request(request, "GET / HTTP/1.1\r\n\r\n");
    MemoryStream server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    HttpResponse response;
    ASSERT_TRUE(response.read_headers(server));
    const std::unique_ptr<Stream> reader = response.body_reader(server, request);
    RefusingClient client;
    EXPECT_FALSE(relay_body(*reader, response, request, true, client));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(test::ends_with(lines.back(), "ERROR: Error sending to client: Connection reset by peer"));
}

}  // namespace
}  // namespace kelp
