// Reading request and response heads: the valid forms, every refused form, the
// limits, HTTP/0.9 lines, all read once through a buffer over the whole text and
// once through a small buffer over a stream that gives one byte per read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_copy.h"
#include "support/trickle_stream.h"

using namespace kelp;

namespace {

// The two ways heads reach the reader: the whole text at once, or one byte per read
// under a 16-byte buffer.
struct Source {
    // The members are made in the order they are declared, so inner exists when buffer is bound to
    // it; swapping the declarations would break this. The conversion to std::unique_ptr<Stream>
    // gives both branches a common type, which pointers to two different stream classes do not
    // have.
    explicit Source(const std::string& text, bool trickle)
        : inner(trickle ? std::unique_ptr<Stream>(std::make_unique<test::TrickleStream>(text))
                        : std::make_unique<MemoryStream>(text)),
          buffer(*inner, trickle ? 16 : 4096) {}

    // What the stream still gives after the head.
    std::string rest() {
        // This reads through the buffer, not from inner: the buffer may have taken bytes beyond
        // the head, and those would be missed.
        std::string out;
        char chunk[256];
        while (std::size_t n = buffer.read(chunk, sizeof chunk)) out.append(chunk, n);
        return out;
    }

    std::unique_ptr<Stream> inner;
    BufferedStream buffer;
};

// Gives the head as the message now holds it, so a case's output shows what reading changed:
// values trimmed, duplicates grouped, fields dropped, line ends made CR LF.
std::string written(const HttpMessage& message) {
    MemoryStream out;
    message.write_headers(out);
    return out.text();
}

// A refused case gives only name, input and error. The other members keep their defaults, which
// check_case() does not look at then.
struct HeadCase {
    const char* name;
    std::string input;
    // Empty for a head that is read; else the head error expected.
    std::string error;
    // The head as written back, for heads that are read.
    std::string output = {};
    // Whether the connection can carry another message after this one, judged from version,
    // connection headers and framing.
    bool keep_alive = false;
    // What the stream gives after the head.
    std::string rest = {};
};

// Exactly as long as the line limit, so a line that holds it and anything more is too long.
// substr(n) makes room for n other characters. It must be defined before the tables, which use it
// while they are being set up.
const std::string kLong(kMaxHeadLine, 'a');

// The number makes each name different, so the fields count one by one and none is grouped with
// another.
std::string many_fields(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
    return text;
}

// Duplicates move up to the first field of that name and take its spelling: x-b after X-B is
// written as X-B. Lengths are compared as numbers, so 5, 5 and 005 become one. The longest request
// line is 5 + (kMaxHeadLine - 15) + 9 characters, one below the limit before its CR. Strings with
// a NUL are given their length, 28 and 19, because they would otherwise end at that byte. For
// "head too large", five lines that each keep the line limit exceed the limit of the whole.
const HeadCase kRequestCases[] = {
    {"plain", "GET http://h/x HTTP/1.1\r\nHost: h\r\n\r\nnext", "",
     "GET http://h/x HTTP/1.1\r\nHost: h\r\n\r\n", true, "next"},
    {"bare LF and values trimmed", "GET / HTTP/1.1\nHost:   h \t\nAccept:\n\nbody", "",
     "GET / HTTP/1.1\r\nHost: h\r\nAccept: \r\n\r\n", true, "body"},
    {"case and order kept, duplicates together",
     "POST /f HTTP/1.1\r\nX-B: 1\r\nx-a: 2\r\nCookie: c=1\r\nX-b: 3\r\ncookie: c=2\r\n\r\n", "",
     "POST /f HTTP/1.1\r\nX-B: 1\r\nX-B: 3\r\nx-a: 2\r\nCookie: c=1\r\nCookie: c=2\r\n\r\n", true, ""},
    {"1.0 closes", "GET / HTTP/1.0\r\n\r\n", "", "GET / HTTP/1.0\r\n\r\n", false, ""},
    {"1.0 keep-alive", "GET / HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n\r\n", "",
     "GET / HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n\r\n", true, ""},
    {"1.1 close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "",
     "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false, ""},
    {"empty lines before the request line", "\r\n\nGET / HTTP/1.1\r\n\r\n", "",
     "GET / HTTP/1.1\r\n\r\n", true, ""},
    {"head ends with the data", "GET / HTTP/1.1\r\nA: 1", "", "GET / HTTP/1.1\r\nA: 1\r\n\r\n", true, ""},
    {"chunked drops Content-Length",
     "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: Chunked\r\n\r\n", "",
     "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", true, ""},
    {"equal lengths become one",
     "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5, 005\r\n\r\n", "",
     "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true, ""},
    {"longest line and most fields",
     "GET /" + kLong.substr(15) + " HTTP/1.1\r\n" + many_fields(kMaxHeadFields) + "\r\n", "",
     "GET /" + kLong.substr(15) + " HTTP/1.1\r\n" + many_fields(kMaxHeadFields) + "\r\n", true, ""},
    {"version overflow saturates", "GET / HTTP/1.99999999999999\r\n\r\n", "",
     "GET / HTTP/1.2147483647\r\n\r\n", true, ""},

    {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
     "Conflicting Content-Length values"},
    {"length list", "POST / HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n", "Conflicting Content-Length values"},
    {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", "Invalid Content-Length"},
    {"length with sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", "Invalid Content-Length"},
    {"length empty", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", "Invalid Content-Length"},
    {"length beyond 64 bits", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n",
     "Invalid Content-Length"},
    {"coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
     "Unsupported Transfer-Encoding"},
    {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
     "Unsupported Transfer-Encoding"},
    {"chunked with a suffix", "POST / HTTP/1.1\r\nTransfer-Encoding: chunkedx\r\n\r\n",
     "Unsupported Transfer-Encoding"},
    {"blank before colon", "POST / HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n",
     "White space before the colon of a header name"},
    {"tab before colon", "POST / HTTP/1.1\r\nContent-Length\t: 5\r\n\r\n",
     "White space before the colon of a header name"},
    {"continuation", "GET / HTTP/1.1\r\nX-A: 1\r\n two\r\n\r\n", "Continuation line in a request head"},
    {"folded header with a colon", "GET / HTTP/1.1\r\nX-A: 1\r\n\tTransfer-Encoding: chunked\r\n\r\n",
     "Continuation line in a request head"},
    {"NUL in a value", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28), "NUL byte in head"},
    {"NUL in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), "NUL byte in head"},
    {"request line too long", "GET /" + kLong + " HTTP/1.1\r\n\r\n", "Head line too long"},
    {"long line without version", "GET /" + kLong + "\r\n\r\n", "Head line too long"},
    {"header line too long", "GET / HTTP/1.1\r\nX: " + kLong + "\r\n\r\n", "Head line too long"},
    {"too many fields", "GET / HTTP/1.1\r\n" + many_fields(kMaxHeadFields + 1) + "\r\n",
     "Too many header lines"},
    {"head too large", "GET / HTTP/1.1\r\n" + many_fields(5).replace(0, 0, "X: " + kLong.substr(10) + "\r\n") +
                           "Y: " + kLong.substr(10) + "\r\nZ: " + kLong.substr(10) + "\r\nW: " +
                           kLong.substr(10) + "\r\nV: " + kLong.substr(10) + "\r\n\r\n",
     "Head too large"},
    {"endless empty lines", std::string(kMaxHeadSize + 2, '\n') + "GET / HTTP/1.1\r\n\r\n", "Head too large"},
    // No other reader may see other lines than this one: a CR ends a line only before LF,
    // and every header line is a token, a colon and a value.
    {"bare CR in a value", "GET / HTTP/1.1\r\nX-A: a\rTransfer-Encoding: chunked\r\n\r\n", "Bare CR in head"},
    {"bare CR in the request line", "GET /a\rb HTTP/1.1\r\n\r\n", "Bare CR in head"},
    {"CR line ends", "GET / HTTP/1.1\rHost: h\r\r", "Bare CR in head"},
    {"bare CR before the request line", "\rGET / HTTP/1.1\r\n\r\n", "Bare CR in head"},
    {"bare CR ending the head", "GET / HTTP/1.1\r\nHost: h\r\n\r", "Bare CR in head"},
    {"blank inside a name", "POST / HTTP/1.1\r\nTransfer Encoding: chunked\r\n\r\n", "Invalid header name"},
    {"name with a byte outside the token set", "GET / HTTP/1.1\r\nX(a): 1\r\n\r\n", "Invalid header name"},
    {"name with a byte above 127", "GET / HTTP/1.1\r\nX-\xe9: 1\r\n\r\n", "Invalid header name"},
    {"empty name", "GET / HTTP/1.1\r\n: x\r\n\r\n", "Invalid header name"},
    {"line without a colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", "Header line without a colon"},
};

// Responses are read more leniently than requests: a blank before the colon is dropped, and a
// continuation line becomes a further value, so the indented "X-C: y" belongs to X-Long and is no
// field of its own. The status needs exactly three digits after exactly one blank. A 200 without
// length or chunked coding is not kept alive, as its body ends only with the connection; a 204 or
// 304 has no body and can be.
const HeadCase kResponseCases[] = {
    {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", true, "abc"},
    {"reason with blanks", "HTTP/1.0 404 Not Found here\r\n\r\n", "",
     "HTTP/1.0 404 Not Found here\r\n\r\n", false, ""},
    {"no reason", "HTTP/1.1 204\r\n\r\n", "", "HTTP/1.1 204 \r\n\r\n", true, ""},
    {"three digits written back", "HTTP/1.1 050 x\r\n\r\n", "", "HTTP/1.1 050 x\r\n\r\n", true, ""},
    {"continuation is a further value", "HTTP/1.1 304 x\r\nX-Long: one\r\n\ttwo\r\n  X-C: y\r\n\r\n", "",
     "HTTP/1.1 304 x\r\nX-Long: one\r\nX-Long: two\r\nX-Long: X-C: y\r\n\r\n", true, ""},
    {"blank before colon is dropped", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nab", "",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", true, "ab"},
    {"Set-Cookie lines kept apart", "HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nset-cookie: b\r\n\r\n", "",
     "HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nSet-Cookie: b\r\n\r\n", false, ""},
    {"chunked drops Content-Length",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n", "",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, ""},
    {"other coding runs to the end",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, ""},

    {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", "Malformed status line"},
    {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", "Malformed status line"},
    {"status not digits", "HTTP/1.1 2x0 OK\r\n\r\n", "Malformed status line"},
    {"no status", "HTTP/1.1\r\n\r\n", "Malformed status line"},
    {"two blanks before the status", "HTTP/1.1  200 OK\r\n\r\n", "Malformed status line"},
    {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 50\r\n\r\n",
     "Conflicting Content-Length values"},
    {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", "Invalid Content-Length"},
    {"status line too long", "HTTP/1.1 200 " + kLong + "\r\n\r\n", "Head line too long"},
    {"too many fields", "HTTP/1.1 200 OK\r\n" + many_fields(kMaxHeadFields + 1) + "\r\n",
     "Too many header lines"},
    {"bare CR in a value", "HTTP/1.1 200 OK\r\nX-A: a\rContent-Length: 0\r\n\r\n", "Bare CR in head"},
    {"CR line ends", "HTTP/1.1 200 OK\rContent-Length: 2\r\rab", "Bare CR in head"},
};

// Takes the base class, so one function serves requests and responses.
void check_case(HttpMessage& message, const HeadCase& c, bool trickle) {
    SCOPED_TRACE(std::string(c.name) + (trickle ? " (one byte per read)" : ""));
    Source source(c.input, trickle);
    const bool ok = message.read_headers(source.buffer);
    // Compared for heads that are read as well: there the error must be empty.
    EXPECT_EQ(message.head_error(), c.error);
    if (!c.error.empty()) {
        EXPECT_FALSE(ok);
        // After a refusal neither the message nor the position in the stream is checked, so
        // nothing may be relied on for them.
        return;
    }
    // A failure here leaves only this function, and the table goes on with its next case.
    ASSERT_TRUE(ok);
    EXPECT_EQ(written(message), c.output);
    EXPECT_EQ(message.keep_alive(), c.keep_alive);
    // This comes last because it empties the source. It shows that the reader took the head and
    // not a byte of what follows.
    EXPECT_EQ(source.rest(), c.rest);
}

}  // namespace

TEST(ReadRequestHead, Table) {
    for (const bool trickle : {false, true}) {
        for (const HeadCase& c : kRequestCases) {
            // A new message for each case, so that no case passes or fails by what an earlier one
            // left in it. Reading again into the same message has tests of its own below.
            HttpRequest request;
            check_case(request, c, trickle);
        }
    }
}

TEST(ReadResponseHead, Table) {
    for (const bool trickle : {false, true}) {
        for (const HeadCase& c : kResponseCases) {
            HttpResponse response;
            check_case(response, c, trickle);
        }
    }
}

// Read by Transfer-Encoding, the body may have been read by its length elsewhere: the
// head says so, so that the connection carries no further request.
TEST(ReadRequestHead, BothFramingsAreMarked) {
    HttpRequest request;
    // The two framings disagree on purpose. The chunked body "0\r\n\r\n" has 5 bytes and
    // Content-Length says 4, so a reader going by the length would start the next request one byte
    // early, at the LF.
    MemoryStream text("POST / HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\nPOST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    BufferedStream in(text);
    ASSERT_TRUE(request.read_headers(in));
    EXPECT_TRUE(request.framed_twice());
    // The length is dropped from the fields, so the head, when written on, carries one framing
    // only.
    EXPECT_EQ(request.find_header("Content-Length"), nullptr);
    std::string body;
    // The body has to be read to its end first: the next head starts where the body reader stopped
    // in the same buffer.
    ASSERT_TRUE(read_all(*request.body_reader(in), body));
    ASSERT_TRUE(request.read_headers(in));
    // The mark belongs to one head. This one has only Transfer-Encoding, so reading it must clear
    // what the first one set.
    EXPECT_FALSE(request.framed_twice());
}

// A target of origin form names no host, also when it begins with "//".
TEST(ReadRequestHead, OriginFormTargetIsAPath) {
    HttpRequest request;
    // Read as a general URL reference, "//evil.example/x" would name a host. In a request line a
    // target that starts with a slash is a path, so host() stays empty and both slashes stay in
    // the path.
    request.parse_first_line("GET //evil.example/x?a=1 HTTP/1.1");
    EXPECT_EQ(request.url().host(), "");
    EXPECT_EQ(request.url().path(), "//evil.example/x");
    EXPECT_EQ(request.url().parameter("a"), "1");
    // set_target() keeps the same rule as the request line: ":81" is part of the path here, and
    // the port stays 0.
    request.set_target("//other.example:81/y");
    EXPECT_EQ(request.url().host(), "");
    EXPECT_EQ(request.url().port(), 0);
    // With a scheme the host is taken from the target, and a double slash after it remains in the
    // path.
    request.parse_first_line("GET http://h//p HTTP/1.1");
    EXPECT_EQ(request.url().host(), "h");
    EXPECT_EQ(request.url().path(), "//p");
}

TEST(ReadRequestHead, RequestLineFields) {
    HttpRequest request;
    // Three requests follow each other in one stream and are read into one message, so each head
    // must also replace the one before it.
    MemoryStream text("GET http://h/x HTTP/1.1\r\n\r\nCONNECT shop.example.com:443 HTTP/1.0\r\n\r\n"
                      "GET /only\r\n");
    BufferedStream in(text);
    ASSERT_TRUE(request.read_headers(in));
    EXPECT_EQ(request.method(), "GET");
    EXPECT_EQ(request.url_text(), "http://h/x");
    EXPECT_EQ(request.url().host(), "h");
    // The target names no port; 80 comes from the http scheme.
    EXPECT_EQ(request.url().port(), 80);
    EXPECT_EQ(request.version().to_text(), "HTTP/1.1");

    ASSERT_TRUE(request.read_headers(in));
    EXPECT_EQ(request.method(), "CONNECT");
    EXPECT_EQ(request.url_text(), "shop.example.com:443");
    // A CONNECT target is host and port without a scheme. It is kept as text in url_text() and not
    // taken apart into url().
    EXPECT_EQ(request.url().host(), "");
    EXPECT_EQ(request.first_line(), "CONNECT shop.example.com:443 HTTP/1.0");

    // Without "HTTP/" the line is given back: an HTTP/0.9 request.
    ASSERT_TRUE(request.read_headers(in));
    // read_headers() succeeds for such a line, so a caller must tell it by version 0.0 and the
    // empty method, not by the return value.
    EXPECT_EQ(request.method(), "");
    EXPECT_EQ(request.version().to_text(), "HTTP/0.0");
    EXPECT_FALSE(request.keep_alive());
    std::string line;
    // The line was only looked at: it can still be read in full from the same buffer.
    ASSERT_TRUE(in.read_line(line));
    EXPECT_EQ(line, "GET /only");

    // At the end of the stream the result is false with an empty head_error(). That is how a
    // connection that simply ended differs from a refused head.
    EXPECT_FALSE(request.read_headers(in));
    EXPECT_EQ(request.head_error(), "");

    request.parse_first_line("GET /a");
    EXPECT_EQ(request.version().to_text(), "HTTP/0.0");
    // Two blanks after the method do not make a valid request line. The target then stays empty
    // and the version 0.0, the same version as for a line without one.
    request.parse_first_line("GET  /a HTTP/1.1");
    EXPECT_EQ(request.url_text(), "");
    EXPECT_EQ(request.version().to_text(), "HTTP/0.0");
}

// A response without status line is HTTP/0.9: every byte the head reader took comes
// back as the body, whatever ended the line and wherever the buffer refilled.
TEST(ReadResponseHead, HttpZeroNineGivesBackEveryByte) {
    // These differ in what ends the first line: CR LF, LF, a lone CR, nothing, or a line longer
    // than the limit. In a head with a status line a lone CR or too long a line is refused; here
    // both are plain data.
    const std::string bodies[] = {
        "<html><body>x</body></html>\r\nmore\r\n",
        "<p>bare LF\nrest",
        "<p>lone CR\rrest",
        "<p>CR then CR\r\rrest",
        "no line end at all",
        "\r\nafter an empty line",
        std::string(kMaxHeadLine + 100, 'x') + "\r\nlong line without version",
    };
    // body_reader() needs the request that the response answers, as a HEAD request would leave no
    // body.
    HttpRequest get;
    get.parse_first_line("GET / HTTP/1.1");
    for (const bool trickle : {false, true}) {
        for (const std::string& body : bodies) {
            // Only the start of the body goes into the trace, since the last one is longer than
            // kMaxHeadLine.
            SCOPED_TRACE(body.substr(0, 20) + (trickle ? " (one byte per read)" : ""));
            Source source(body, trickle);
            HttpResponse response;
            ASSERT_TRUE(response.read_headers(source.buffer));
            // Version and status are not in the data but filled in by the reader: with no status
            // line the response counts as 0.9 with status 200, and it has no fields.
            EXPECT_EQ(response.version().to_text(), "HTTP/0.9");
            EXPECT_EQ(response.status(), 200);
            EXPECT_TRUE(response.fields().empty());
            EXPECT_FALSE(response.keep_alive());
            // The reader is made over the same buffer that the head was read from, which is where
            // the bytes given back are found.
            auto reader = response.body_reader(source.buffer, get);
            std::string got;
            char chunk[100];
            while (std::size_t n = reader->read(chunk, sizeof chunk)) got.append(chunk, n);
            EXPECT_EQ(got, body);
            // No length was announced, so the end of the connection is the proper end of the body
            // and no error.
            EXPECT_EQ(reader->last_error(), 0);
        }
    }
}

TEST(ReadResponseHead, ReusedMessageForgetsThePreviousHead) {
    // A 100 response has no body, so the head of the final response follows its empty line
    // directly and can be read without a body reader in between.
    MemoryStream text("HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\nY: 2\r\n\r\n");
    BufferedStream in(text);
    HttpResponse response;
    ASSERT_TRUE(response.read_headers(in));
    EXPECT_EQ(response.status(), 100);
    EXPECT_EQ(response.reason(), "Continue");
    ASSERT_TRUE(response.read_headers(in));
    EXPECT_EQ(response.status(), 200);
    // Were X still there, a field of the interim response would be taken for one of the final
    // response.
    EXPECT_EQ(response.find_header("X"), nullptr);
    EXPECT_EQ(response.header("Y"), "2");
}
