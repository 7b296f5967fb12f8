// HTTP bodies: length-limited and chunked readers, the chunked writer, and the
// readers and writers that a head chooses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "foundation/http/body_reader.h"
#include "foundation/http/chunked_reader.h"
#include "foundation/http/chunked_writer.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/http/length_limited_reader.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/gzip_writer.h"
#include "foundation/streams/memory_stream.h"
#include "support/pausing_stream.h"
#include "support/trickle_stream.h"

using namespace kelp;

namespace {

// What a reader handed out before its first read of 0 bytes, and its last_error() at that point.
// Both are kept because a cut or malformed body still gives the bytes that came before the
// failure.
struct Drained {
    std::string data;
    int error;
};

// A read of 0 bytes means the end as well as a failure, so the error is asked for only after the
// loop. The small default chunk spreads a body over several reads: 26 bytes take at least four
// reads of 7, which makes the reader keep its place between calls.
Drained drain(Stream& reader, std::size_t chunk = 7) {
    Drained out{{}, 0};
    std::string buffer(chunk, '\0');
    while (std::size_t n = reader.read(buffer.data(), buffer.size())) out.data.append(buffer, 0, n);
    out.error = reader.last_error();
    return out;
}

// A stream that takes a few bytes and then fails every write.
class FailingStream : public MemoryStream {
public:
    // The room is the number of bytes still taken. A write that does not fit is refused whole and
    // uses up no room, so a shorter write after it can still succeed: with 10 bytes of room a
    // write of 300 fails, and one of 5 is then taken.
    explicit FailingStream(std::size_t room) : room_(room) {}
    std::size_t write(const void* data, std::size_t n) override {
        if (n > room_) return 0;
        room_ -= n;
        return MemoryStream::write(data, n);
    }

private:
    std::size_t room_;
};

}  // namespace

TEST(LengthLimitedReader, Table) {
    struct Case {
        std::string input;
        std::int64_t length;
        std::string data;
        int error;
    };
    // A length of -1 sets no limit, and the body then runs to the end of the stream without an
    // error. Under a limit, a stream that ends sooner is an error: "hel" with a length of 5 gives
    // its three bytes first and kErrorBodyEndedEarly after them.
    const Case cases[] = {
        {"hello world", 5, "hello", 0},
        {"hello", 5, "hello", 0},
        {"hello", 0, "", 0},
        {"hello", -1, "hello", 0},
        {"", -1, "", 0},
        {"hel", 5, "hel", kErrorBodyEndedEarly},
        {"", 1, "", kErrorBodyEndedEarly},
        {"abc", INT64_MAX, "abc", kErrorBodyEndedEarly},
    };
    for (const Case& c : cases) {
        // At 3 bytes per read a body of 5 needs two reads, so the reader has to count its limit
        // down across reads.
        test::TrickleStream inner(c.input, 3);
        LengthLimitedReader reader(inner, c.length);
        const Drained got = drain(reader);
        EXPECT_EQ(got.data, c.data) << c.input << " " << c.length;
        EXPECT_EQ(got.error, c.error) << c.input << " " << c.length;
        // The rest of the connection stays where the body ended.
        EXPECT_EQ(inner.position(), static_cast<std::int64_t>(c.data.size()));
    }
    MemoryStream inner("ab");
    LengthLimitedReader reader(inner, 5);
    drain(reader);
    EXPECT_EQ(reader.error_text(reader.last_error()), "Message body ended early");
}

TEST(ChunkedReader, Table) {
    const std::string data26 = "abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* name;
        std::string input;
        std::string data;
        int error;
        std::string rest;  // what the connection still holds after the body
    };
    // Sizes are hexadecimal: 1a is 26, A is 10 and f is 15. A size has at most 16 digits, zeros
    // included: sixteen digits for 3 pass, seventeen are refused. Once the last chunk has come, an
    // end inside the trailer is no error; before it, the end of the stream is
    // kErrorBodyEndedEarly. A short size line that is refused is still taken whole, so the rest
    // starts after it. For "abcd" under a size of 3, only the "d" is taken where the line end
    // belongs.
    const Case cases[] = {
        {"extension and trailer", "1a;name=x\r\n" + data26 + "\r\n0\r\nX-T: 1\r\n\r\nNEXT", data26, 0, "NEXT"},
        {"hex of either case", "A\r\n0123456789\r\nf\r\n0123456789abcde\r\n0\r\n\r\n",
         "01234567890123456789abcde", 0, ""},
        {"bare LF", "3\nabc\n0\n\nNEXT", "abc", 0, "NEXT"},
        {"blank before extension", "3 ;x=\"y\"\r\nabc\r\n0\r\n\r\n", "abc", 0, ""},
        {"leading zeros", "0000000000000003\r\nabc\r\n00\r\n\r\n", "abc", 0, ""},
        {"empty body", "0\r\n\r\nNEXT", "", 0, "NEXT"},
        {"ends in the trailer", "3\r\nabc\r\n0\r\nX-T: 1", "abc", 0, ""},
        {"no last chunk", "3\r\nabc\r\n", "abc", kErrorBodyEndedEarly, ""},
        {"data cut", "10\r\nabcde", "abcde", kErrorBodyEndedEarly, ""},
        {"no line after data", "3\r\nabc", "abc", kErrorBodyEndedEarly, ""},
        {"nothing at all", "", "", kErrorBodyEndedEarly, ""},
        {"chunk longer than its size", "3\r\nabcd\r\n0\r\n\r\n", "abc", kErrorMalformedChunk, "\r\n0\r\n\r\n"},
        {"size not hex", "xyz\r\nabc\r\n0\r\n\r\n", "", kErrorMalformedChunk, "abc\r\n0\r\n\r\n"},
        {"empty size line", "\r\nabc", "", kErrorMalformedChunk, "abc"},
        {"junk after size", "3x\r\nabc\r\n0\r\n\r\n", "", kErrorMalformedChunk, "abc\r\n0\r\n\r\n"},
        {"negative size", "-3\r\nabc\r\n0\r\n\r\n", "", kErrorMalformedChunk, "abc\r\n0\r\n\r\n"},
        {"17 hex digits", "00000000000000003\r\nabc\r\n0\r\n\r\n", "", kErrorMalformedChunk, "abc\r\n0\r\n\r\n"},
        {"largest size, cut", "FFFFFFFFFFFFFFFF\r\nabc", "abc", kErrorBodyEndedEarly, ""},
        {"size line too long", "3;" + std::string(kMaxHeadLine, 'e') + "\r\nabc\r\n0\r\n\r\n", "",
         kErrorMalformedChunk, ""},
        {"trailer line too long", "0\r\nX: " + std::string(kMaxHeadLine, 't') + "\r\n\r\n", "",
         kErrorMalformedChunk, ""},
    };
    // The second run gives one byte per read under a 16-byte buffer, so size lines, data and line
    // ends are split between reads and the longer lines outgrow the buffer. The results must be
    // the same as in the first run.
    for (const bool trickle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trickle ? " (one byte per read)" : ""));
            test::TrickleStream inner(c.input, trickle ? 1 : 1 << 20);
            BufferedStream connection(inner, trickle ? 16 : 4096);
            ChunkedReader reader(connection);
            const Drained got = drain(reader);
            EXPECT_EQ(got.data, c.data);
            EXPECT_EQ(got.error, c.error);
            // This holds after a failure too: done() says that the body gives no more data, not
            // that it came whole. Only last_error() tells the two apart.
            EXPECT_TRUE(reader.done());
            // An empty rest in the table leaves the connection unchecked; it does not claim that
            // nothing is left. For a line that is too long, the table does not say where reading
            // stopped.
            if (!c.rest.empty()) {
                std::string rest;
                char byte;
                while (connection.read(&byte, 1) == 1) rest += byte;
                EXPECT_EQ(rest, c.rest);
            }
        }
    }
}

// A chunk's data is handed on when it has come, not once the line end after it has.
TEST(ChunkedReader, DataComesBeforeTheLineEndThatFollowsIt) {
    // The pieces are cut so that a chunk's data ends one piece and its line end starts the next.
    // arrive() lets the next piece come, and waited() tells whether a read went past what had
    // come.
    test::PausingStream inner({"5\r\nhello", "\r\n3\r\nabc", "\r\n0\r\n\r\nNEXT"});
    BufferedStream connection(inner, 16);
    ChunkedReader reader(connection);
    char buffer[64];
    // The buffer has room for 64 bytes, yet the read returns with 5. Filling it further would need
    // the line end and the next size line, which are still to come.
    ASSERT_EQ(reader.read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_FALSE(inner.waited()) << "the reader waited for the line end";
    // All data that came is handed out, so a further read would have to wait for the line end.
    EXPECT_FALSE(reader.readable_now());
    inner.arrive();
    EXPECT_TRUE(reader.readable_now());
    ASSERT_EQ(reader.read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_FALSE(inner.waited());
    inner.arrive();
    // This read takes the line end left over from "abc", the last chunk and the empty line that
    // closes the trailer. It must stop there, so that the four bytes of "NEXT" are still in the
    // connection below.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(reader.last_error(), 0);
    EXPECT_TRUE(reader.done());
    EXPECT_TRUE(reader.readable_now()) << "at its end a body answers at once";
    EXPECT_EQ(connection.read(buffer, sizeof buffer), 4u);
}

TEST(ChunkedReader, TooManyTrailerLines) {
    std::string input = "0\r\n";
    // The loop includes i == kMaxHeadFields, so the trailer has exactly one line more than the
    // limit.
    for (std::size_t i = 0; i <= kMaxHeadFields; ++i) input += "T: 1\r\n";
    MemoryStream inner(input + "\r\n");
    ChunkedReader reader(inner);
    EXPECT_EQ(drain(reader).error, kErrorMalformedChunk);
    EXPECT_EQ(reader.error_text(kErrorMalformedChunk), "Malformed chunked body");
}

TEST(ChunkedWriter, CollectsSmallWritesIntoChunks) {
    MemoryStream out;
    {
        ChunkedWriter writer(out);
        EXPECT_EQ(writer.write(std::string(100, 'a').data(), 100), 100u);
        // The 100 bytes are held in the writer; a chunk for each small write would add a size line
        // and two line ends every time.
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(writer.write(std::string(200, 'b').data(), 200), 200u);
        EXPECT_TRUE(writer.finish());
    }
    // Both writes share one chunk: 100 + 200 = 300, which is 12C in hexadecimal (256 + 32 + 12).
    EXPECT_EQ(out.text(), "12C\r\n" + std::string(100, 'a') + std::string(200, 'b') + "\r\n0\r\n\r\n");

    MemoryStream empty;
    ChunkedWriter nothing(empty);
    // close() finishes the body, and a body without data still needs its last chunk, or the reader
    // would report an early end.
    nothing.close();
    EXPECT_EQ(empty.text(), "0\r\n\r\n");

    MemoryStream flushed;
    ChunkedWriter writer(flushed);
    writer.write("hi", 2);
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(flushed.text(), "2\r\nhi\r\n");
    // Nothing is collected now, so this flush must write nothing. A chunk of size 0 is the last
    // chunk and would end the body here.
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(writer.finish());
    // Finishing again succeeds but adds no second last chunk, which the other side would take for
    // the start of the next message. After that the writer takes no more data.
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(flushed.text(), "2\r\nhi\r\n0\r\n\r\n");
    EXPECT_EQ(writer.write("x", 1), 0u);
}

// A body that was not finished, or whose writes failed, never gets its last chunk:
// the client must not take a cut download for a whole one.
TEST(ChunkedWriter, AbandonedOrFailedBodyGetsNoLastChunk) {
    MemoryStream out;
    {
        ChunkedWriter writer(out);
        writer.write(std::string(300, 'x').data(), 300);
        // These four bytes are still held when the scope ends. The destructor sends neither them
        // nor a last chunk; only finish() or close() completes a body.
        writer.write("tail", 4);
    }
    EXPECT_EQ(out.text(), "12C\r\n" + std::string(300, 'x') + "\r\n");

    FailingStream broken(10);
    ChunkedWriter writer(broken);
    // The chunk does not fit into 10 bytes, so the write reports 0. The failure then sticks:
    // flush() and finish() are refused as well.
    EXPECT_EQ(writer.write(std::string(300, 'x').data(), 300), 0u);
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.flush());
    EXPECT_FALSE(writer.finish());
    // The 5 bytes of a last chunk could fit into the room that a refused write leaves. That they
    // are absent therefore depends on the writer remembering its failure, not on the stream
    // refusing them.
    EXPECT_EQ(broken.text().find("0\r\n\r\n"), std::string::npos);
}

TEST(ChunkedWriter, WhatItWritesReadsBack) {
    std::string body;
    // As 7 and 256 have no common factor, each run of 256 bytes holds all byte values, CR, LF and
    // NUL among them. Data that looks like a line end must not disturb the framing.
    for (int i = 0; i < 5000; ++i) body += static_cast<char>(i * 7);
    MemoryStream wire;
    ChunkedWriter writer(wire);
    // 5000 is 135 writes of 37 bytes and one of 5, so the last write is a short one. The reads
    // below take up to 100 bytes, which keeps them out of step with the writes.
    for (std::size_t at = 0; at < body.size(); at += 37)
        writer.write(body.data() + at, std::min<std::size_t>(37, body.size() - at));
    ASSERT_TRUE(writer.finish());
    // The reader works on the stream that was just written, so it has to be put back to its start
    // first.
    wire.seek(0, 0);
    ChunkedReader reader(wire);
    const Drained got = drain(reader, 100);
    EXPECT_EQ(got.data, body);
    EXPECT_EQ(got.error, 0);
}

TEST(BodyReaders, ChosenFromTheHead) {
    struct Case {
        const char* name;
        std::string request;
        std::string response;  // empty: the request's own body
        std::string wire;
        std::string data;
        int error;
    };
    // A request without length or chunked coding has no body, while a response without them runs
    // to the end of the connection. A response to HEAD, a 204 and a 304 have no body, whatever
    // Content-Length says. Where a response's transfer coding is not taken as chunked, the framing
    // bytes come out as data. A list of content codings passes undecoded, cut only by its length.
    const Case cases[] = {
        {"request with length", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "", "abcdef", "abc", 0},
        {"request without length", "POST / HTTP/1.1\r\n\r\n", "", "abcdef", "", 0},
        {"chunked request", "POST / HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n", "", "2\r\nab\r\n0\r\n\r\ncd",
         "ab", 0},
        {"response runs to the end", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n", "abcdef", "abcdef", 0},
        {"response to HEAD", "HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n",
         "abcdef", "", 0},
        {"204", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", "abcdef", "", 0},
        {"304", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 304 Not Modified\r\n\r\n", "abcdef", "", 0},
        {"response with length", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n",
         "abcdef", "ab", 0},
        {"short response", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "abcdef",
         "abcdef", kErrorBodyEndedEarly},
        {"chunked, gzip is chunked", "GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "2\r\nab\r\n0\r\n\r\n", "ab", 0},
        {"gzip, chunked is not", "GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "2\r\nab\r\n0\r\n\r\n",
         "2\r\nab\r\n0\r\n\r\n", 0},
        {"unknown coding passes", "GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip, deflate\r\nContent-Length: 3\r\n\r\n", "abc", "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Request head, response head and body lie in one stream, so they must be read in this
        // order, through the same buffer: it may already hold bytes of the parts that follow.
        MemoryStream head(c.request + c.response + c.wire);
        BufferedStream connection(head);
        HttpRequest request;
        ASSERT_TRUE(request.read_headers(connection));
        std::unique_ptr<Stream> reader;
        HttpResponse response;
        if (c.response.empty()) {
            reader = request.body_reader(connection);
        } else {
            ASSERT_TRUE(response.read_headers(connection));
            // The response needs its request here, because only the method tells that a
            // Content-Length of 500 after HEAD announces no bytes.
            reader = response.body_reader(connection, request);
        }
        const Drained got = drain(*reader);
        EXPECT_EQ(got.data, c.data);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(BodyWriters, ChosenFromTheHead) {
    HttpRequest get;
    get.parse_first_line("GET / HTTP/1.1");
    HttpRequest head;
    head.parse_first_line("HEAD / HTTP/1.1");
    HttpResponse response;
    // The capital letter checks that the coding is compared without regard to case.
    response.set_header("Transfer-Encoding", "Chunked");

    MemoryStream chunked;
    auto writer = response.body_writer(chunked, get);
    writer->write("abc", 3);
    writer->close();
    EXPECT_EQ(chunked.text(), "3\r\nabc\r\n0\r\n\r\n");

    MemoryStream plain;
    // The same response to a HEAD request gets a plain writer: the bytes pass without a size line,
    // and close() adds no last chunk.
    writer = response.body_writer(plain, head);
    writer->write("abc", 3);
    writer->close();
    EXPECT_EQ(plain.text(), "abc");

    HttpRequest post;
    post.parse_first_line("POST / HTTP/1.1");
    MemoryStream upstream;
    writer = post.body_writer(upstream);
    writer->write("abc", 3);
    // Without a transfer coding the bytes go straight through; they are there before any flush or
    // close.
    EXPECT_EQ(upstream.text(), "abc");
}

namespace {

std::string zlib_data(const std::string& data) {
    // compressBound() gives the largest size the result can have, so one call is enough. size goes
    // in as the room in the buffer and comes back as the bytes used, to which the string is then
    // cut.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), 6),
              Z_OK);
    out.resize(size);
    return out;
}

// Raw deflate data is zlib data without its two-byte header and four-byte check value.
std::string raw_deflate_data(const std::string& data) {
    const std::string zlib = zlib_data(data);
    // The 6 is 2 bytes of header plus 4 of check value: from 20 bytes of zlib data, the 14 that
    // start at offset 2 remain.
    return zlib.substr(2, zlib.size() - 6);
}

std::string gzip_data(const std::string& data) {
    MemoryStream out;
    {
        // The writer owns the buffer over the stream. Both end with this scope, so whatever they
        // write on the way out is in the text returned below.
        GzipWriter writer(std::make_unique<BufferedStream>(out));
        EXPECT_EQ(writer.write(data.data(), data.size()), data.size());
        EXPECT_TRUE(writer.flush());
    }
    return out.text();
}

std::string chunked(const std::string& data) {
    MemoryStream out;
    ChunkedWriter writer(out);
    writer.write(data.data(), data.size());
    // Without this call the text would lack its last chunk, and whatever was still collected.
    writer.finish();
    return out.text();
}

}  // namespace

TEST(BodyReaders, ContentCodingsAreInflated) {
    std::string page;
    // The page comes to 32890 bytes, far more than the 1000 that the test asks for per read, so
    // inflating has to go on across many calls.
    for (int i = 0; i < 2000; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
    const std::string gzip = gzip_data(page);
    const std::string zlib = zlib_data(page);
    const std::string raw = raw_deflate_data(page);
    std::string corrupt = gzip;
    // Two bytes in the middle are changed. The gzip header and the start of the data stay valid,
    // so the error appears only while inflating is under way.
    corrupt[gzip.size() / 2] ^= 0x55;
    corrupt[gzip.size() / 2 + 1] ^= 0x55;
    const std::string cut = gzip.substr(0, gzip.size() / 2);

    // The length counts the encoded bytes that are really there. A gzip stream cut in half is thus
    // a whole body in its framing, and its error is zlib's Z_BUF_ERROR, not kErrorBodyEndedEarly.
    auto with_length = [](const std::string& coding, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        std::string response;
        std::string data;
        int error;
    };
    // The data decides more than the name: "deflate" takes zlib and raw data, and zlib data is
    // inflated under "gzip" too. An empty body is valid under either name. In the cases of a cut
    // transfer the framing promises more than comes, and that error is reported rather than the
    // one of the unfinished compressed stream.
    const Case cases[] = {
        {"gzip", with_length("gzip", gzip), page, 0},
        {"GZIP", with_length("GZIP", gzip), page, 0},
        {"x-gzip", with_length("x-gzip", gzip), page, 0},
        {"gzip, chunked", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              chunked(gzip), page, 0},
        {"deflate as zlib data", with_length("deflate", zlib), page, 0},
        {"deflate as raw data", with_length("Deflate", raw), page, 0},
        {"zlib data named gzip", with_length("gzip", zlib), page, 0},
        {"bytes after the stream", with_length("gzip", gzip + "junk"), page, 0},
        {"a list passes undecoded", with_length("gzip, deflate", gzip), gzip, 0},
        {"empty gzip body", with_length("gzip", ""), "", 0},
        {"empty deflate body", with_length("deflate", ""), "", 0},
        {"gzip stream cut", with_length("gzip", cut), "", Z_BUF_ERROR},
        {"transfer cut", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(gzip.size()) + "\r\n\r\n" + cut, "", kErrorBodyEndedEarly},
        {"chunked transfer cut", "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                     chunked(raw).substr(0, raw.size() / 2), "", kErrorBodyEndedEarly},
        {"corrupt", with_length("gzip", corrupt), "", Z_DATA_ERROR},
    };
    HttpRequest get;
    get.parse_first_line("GET / HTTP/1.1");
    for (const bool trickle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (trickle ? " (one byte per read)" : ""));
            // Cut bodies end with the connection; whole ones have the next message after them.
            test::TrickleStream wire(c.response + (c.error == 0 ? "NEXT" : ""), trickle ? 1 : 1 << 20);
            BufferedStream connection(wire);
            HttpResponse response;
            ASSERT_TRUE(response.read_headers(connection));
            auto reader = response.body_reader(connection, get);
            const Drained got = drain(*reader, 1000);
            EXPECT_EQ(got.error, c.error) << reader->error_text(got.error);
            if (c.error == 0) {
                // The strings are compared inside EXPECT_TRUE so that a failure prints two sizes
                // and not two whole pages.
                EXPECT_TRUE(got.data == c.data) << got.data.size() << " bytes, not " << c.data.size();
                // The body ends where its framing says: the next message is untouched.
                std::string next;
                char byte;
                while (next.size() < 4 && connection.read(&byte, 1) == 1) next.push_back(byte);
                EXPECT_EQ(next, "NEXT");
            } else {
                // What came before the cut is the start of the page.
                if (c.error != Z_DATA_ERROR) {
                    // How much comes before the error is left open, so the data column is not
                    // compared. Corrupt data is left out, since changed bytes may inflate to wrong
                    // text before zlib notices.
                    EXPECT_TRUE(got.data == page.substr(0, got.data.size()));
                }
            }
        }
    }
}
