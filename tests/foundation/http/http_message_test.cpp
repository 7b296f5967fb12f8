// The header table of HTTP messages, the keep-alive and framing rules, and writing
// heads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/streams/memory_stream.h"

using namespace kelp;

namespace {

// A refused write is reported here without ending the helper, so the caller still compares
// whatever text did reach the stream.
std::string written(const HttpMessage& message) {
    MemoryStream out;
    EXPECT_TRUE(message.write_headers(out));
    return out.text();
}

// The names come out in the order of fields(), so one comparison checks the spelling that was kept
// and the place of each field.
std::vector<std::string> names(const HttpMessage& message) {
    std::vector<std::string> result;
    for (const auto& field : message.fields()) result.push_back(field->name());
    return result;
}

}  // namespace

// The second "set-cookie" joins the field that is already there. The table therefore has two
// entries for three adds, and X-Other keeps the second place.
TEST(HeaderTable, LookupsIgnoreCaseAndFieldsKeepTheirFirstName) {
    HttpRequest request;
    request.add_header("Set-Cookie", "a");
    request.add_header("X-Other", "o");
    request.add_header("set-cookie", "b");
    const HeaderField* field = request.find_header("SET-COOKIE");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->name(), "Set-Cookie");
    EXPECT_EQ(field->key(), "set-cookie");
    EXPECT_EQ(field->count(), 2u);
    EXPECT_EQ(field->value(1), "b");
    // Index 2 is one past the last of the two values and answers an empty text instead of failing.
    EXPECT_EQ(field->value(2), "");
    // For a repeated field header() gives the first value, here "a" and not "b".
    EXPECT_EQ(request.header("set-COOKIE"), "a");
    EXPECT_EQ(request.header("Missing", "fallback"), "fallback");
    EXPECT_EQ(request.find_header("Missing"), nullptr);
    EXPECT_EQ(names(request), (std::vector<std::string>{"Set-Cookie", "X-Other"}));
}

TEST(HeaderTable, SetKeepsPlaceAndNameRemoveAndClear) {
    HttpResponse response;
    response.add_header("content-length", "7");
    response.add_header("A", "1");
    response.add_header("content-length", "8");
    // The field holds "7" and "8" at this point. Setting it replaces both with the single "5", but
    // leaves its first place and its lower-case spelling. "Z" is not there yet, so setting it
    // appends a field.
    EXPECT_TRUE(response.set_header("Content-Length", "5"));
    EXPECT_TRUE(response.set_header("Z", "last"));
    EXPECT_EQ(names(response), (std::vector<std::string>{"content-length", "A", "Z"}));
    EXPECT_EQ(response.find_header("CONTENT-LENGTH")->values(), std::vector<std::string>{"5"});

    response.remove_header("a");
    // Removing a name that the table does not have changes nothing.
    response.remove_header("not-there");
    EXPECT_EQ(names(response), (std::vector<std::string>{"content-length", "Z"}));
    EXPECT_EQ(response.find_header("A"), nullptr);

    // Version and status are set before the clearing to show that clear_headers() empties only the
    // table and leaves the first line as it was.
    response.set_version({1, 1});
    response.set_status(404);
    response.clear_headers();
    EXPECT_TRUE(response.fields().empty());
    EXPECT_EQ(response.find_header("Z"), nullptr);
    EXPECT_EQ(response.first_line(), "HTTP/1.1 404 Not Found");
}

TEST(HeaderTable, ManyFieldsShareTheBucketsWithoutLosingAny) {
    HttpMessage message;
    for (int i = 0; i < 100; ++i) message.add_header("X-" + std::to_string(i), std::to_string(i));
    // The fields went in as "X-" and are removed as "x-", so removal has to ignore case just as
    // lookup does.
    for (int i = 0; i < 100; i += 2) message.remove_header("x-" + std::to_string(i));
    ASSERT_EQ(message.fields().size(), 50u);
    for (int i = 0; i < 100; ++i) {
        const HeaderField* field = message.find_header("X-" + std::to_string(i));
        // Even numbers were removed and odd ones must still give their own value. A removal that
        // also dropped a neighbour from the same bucket would show up here.
        if (i % 2 == 0) {
            EXPECT_EQ(field, nullptr) << i;
        } else {
            ASSERT_NE(field, nullptr) << i;
            EXPECT_EQ(field->value(0), std::to_string(i));
        }
    }
}

TEST(HeaderTable, RefusesNamesAndValuesThatWouldBreakTheHead) {
    HttpMessage message;
    // The last value needs its explicit length 3. Built from the literal alone it would end at the
    // zero byte and be a plain "a", which is allowed.
    const std::string bad_values[] = {"a\r\nInjected: 1", "a\nb", "a\rb", std::string("a\0b", 3)};
    for (const std::string& value : bad_values) {
        EXPECT_FALSE(message.add_header("X", value));
        EXPECT_FALSE(message.set_header("X", value));
    }
    const std::string bad_names[] = {"", "A:B", " A", "A ", "A\tB\t", "A\r\nB", std::string("A\0", 2)};
    for (const std::string& name : bad_names) EXPECT_FALSE(message.add_header(name, "v")) << name;
    // A refused add or set must not leave an empty field "X" behind.
    EXPECT_TRUE(message.fields().empty());
    // An empty value is allowed. It counts as present, so header() answers it and not the
    // fallback.
    EXPECT_TRUE(message.add_header("X", ""));
    EXPECT_EQ(message.header("X", "fallback"), "");
}

TEST(WriteHeaders, RepeatedHeadersComeOutTogetherAtTheirFirstPlace) {
    HttpRequest request;
    request.parse_first_line("GET http://h/x HTTP/1.1");
    request.add_header("A", "1");
    request.add_header("B", "2");
    request.add_header("a", "3");
    // Each value gets a line of its own. "a: 3" moves up to the first "A", takes its spelling and
    // comes before B, although B was added earlier.
    EXPECT_EQ(written(request), "GET http://h/x HTTP/1.1\r\nA: 1\r\nA: 3\r\nB: 2\r\n\r\n");

    HttpResponse response;
    response.parse_first_line("HTTP/1.1 204");
    // Without a reason the blank after the status code is still written, and with no fields the
    // empty line follows at once.
    EXPECT_EQ(written(response), "HTTP/1.1 204 \r\n\r\n");
}

TEST(WriteHeaders, RefusesAFirstLineThatWouldSplitTheHead) {
    HttpRequest request;
    request.parse_first_line("GET / HTTP/1.1");
    // set_method() takes the text as it is, so the check falls to write_headers(), which looks at
    // the composed first line.
    request.set_method("GET / HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET");
    MemoryStream out;
    EXPECT_FALSE(request.write_headers(out));
    // The refusal comes before the first byte is written, so the stream holds no half head. The
    // response below uses the same stream and relies on that.
    EXPECT_EQ(out.text(), "");

    HttpResponse response;
    response.set_reason("OK\r\nSet-Cookie: x");
    EXPECT_FALSE(response.write_headers(out));
    EXPECT_EQ(out.text(), "");
}

TEST(KeepAlive, VersionAndConnectionHeaders) {
    struct Case {
        HttpVersion version;
        std::vector<std::pair<std::string, std::string>> headers;
        bool keep;
    };
    // Without a header 1.1 and 2.0 keep the connection, while 1.0 and 0.0 do not. A header decides
    // by how its first value begins: "close, TE" closes, but "TE, close" leaves the 1.1 default
    // and "keep-alive, close" keeps. A second Connection value of "close" does not count either.
    // Proxy-Connection works in the same way, and case does not matter.
    const Case cases[] = {
        {{1, 1}, {}, true},
        {{1, 1}, {{"Connection", "close"}}, false},
        {{1, 1}, {{"Proxy-Connection", "CLOSE"}}, false},
        {{1, 1}, {{"Connection", "keep-alive, close"}}, true},
        {{1, 1}, {{"Connection", "close, TE"}}, false},
        {{1, 1}, {{"Connection", "TE, close"}}, true},
        {{1, 1}, {{"Connection", "keep-alive"}, {"connection", "close"}}, true},
        {{1, 0}, {}, false},
        {{1, 0}, {{"Connection", "Keep-Alive"}}, true},
        {{1, 0}, {{"Proxy-Connection", "keep-alive"}}, true},
        {{1, 0}, {{"Connection", "close"}}, false},
        {{0, 0}, {}, false},
        {{0, 9}, {{"Connection", "keep-alive"}}, true},
        {{2, 0}, {}, true},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.set_version(c.version);
        for (const auto& [name, value] : c.headers) request.add_header(name, value);
        EXPECT_EQ(request.keep_alive(), c.keep) << c.version.to_text() << " " << c.headers.size();
    }
}

TEST(Versions, CompareAndText) {
    // The parentheses around HttpVersion{1, 1} keep the preprocessor from taking the comma in the
    // braces as the end of a macro argument.
    EXPECT_EQ((HttpVersion{1, 1}).compare({1, 0}), 1);
    EXPECT_EQ((HttpVersion{1, 0}).compare({1, 1}), -1);
    // The major number decides before the minor one: 0.9 is below 1.0, and 2.0 is above 1.9.
    EXPECT_EQ((HttpVersion{0, 9}).compare({1, 0}), -1);
    EXPECT_EQ((HttpVersion{2, 0}).compare({1, 9}), 1);
    EXPECT_EQ((HttpVersion{1, 1}).compare({1, 1}), 0);
    EXPECT_EQ((HttpVersion{1, 1}).to_text(), "HTTP/1.1");
    EXPECT_EQ(HttpVersion::from_field("HTTP/1.1").to_text(), "HTTP/1.1");
    // A third part is dropped, missing numbers read as 0, and a number too large for an int stops
    // at 2147483647 instead of wrapping round.
    EXPECT_EQ(HttpVersion::from_field("HTTP/1.2.3").to_text(), "HTTP/1.2");
    EXPECT_EQ(HttpVersion::from_field("HTTP/").to_text(), "HTTP/0.0");
    EXPECT_EQ(HttpVersion::from_field("HTTP/99999999999999999999.1").to_text(), "HTTP/2147483647.1");
}

TEST(ContentLength, ValueOrFallback) {
    HttpMessage message;
    EXPECT_EQ(message.content_length(-1), -1);
    // A header that is present but empty gives the fallback, just like a missing one.
    message.set_header("Content-Length", "");
    EXPECT_EQ(message.content_length(7), 7);
    // A leading zero does not mean octal: "010" is 10, not 8.
    message.set_header("Content-Length", "010");
    EXPECT_EQ(message.content_length(7), 10);
    message.set_header("Content-Length", "9223372036854775807");
    EXPECT_EQ(message.content_length(7), INT64_MAX);
    // One above INT64_MAX gives the fallback. Unlike the version numbers, a length is not cut down
    // to the largest value.
    message.set_header("Content-Length", "9223372036854775808");
    EXPECT_EQ(message.content_length(7), 7);
    message.set_header("Content-Length", "-5");
    EXPECT_EQ(message.content_length(7), 7);
}

TEST(ResponseRules, StatusBodyAndLength) {
    HttpRequest get;
    get.parse_first_line("GET / HTTP/1.1");
    HttpRequest head;
    head.parse_first_line("HEAD / HTTP/1.1");

    HttpResponse response;
    response.set_version({1, 1});
    // The request is passed in because the same response has a body for GET and none for HEAD.
    EXPECT_TRUE(response.has_body(get));
    EXPECT_FALSE(response.has_body(head));
    EXPECT_FALSE(response.length_known());
    // Version 1.1 alone would keep the connection, but without a length only its closing can end
    // the body. keep_alive_without_length() is true in just this case and turns false below once
    // Content-Length is set.
    EXPECT_FALSE(response.keep_alive());
    EXPECT_TRUE(response.keep_alive_without_length());
    EXPECT_EQ(response.default_body_length(), -1);

    // A transfer coding makes the length known only when it is chunked, in upper or lower case.
    // gzip does not mark the end of the body.
    response.set_header("Transfer-Encoding", "gzip");
    EXPECT_FALSE(response.length_known());
    response.set_header("Transfer-Encoding", "Chunked");
    EXPECT_TRUE(response.length_known());
    EXPECT_TRUE(response.keep_alive());
    response.remove_header("Transfer-Encoding");
    response.set_header("Content-Length", "0");
    EXPECT_TRUE(response.keep_alive());
    EXPECT_FALSE(response.keep_alive_without_length());
    response.remove_header("Content-Length");

    // These statuses have no body even for GET, so the length is known and the connection stays
    // open with neither header set.
    for (int status : {100, 101, 204, 304}) {
        response.set_status(status);
        EXPECT_FALSE(response.has_body(get)) << status;
        EXPECT_TRUE(response.length_known()) << status;
        EXPECT_TRUE(response.keep_alive()) << status;
    }
    response.set_status(404);
    EXPECT_EQ(response.reason(), "Not Found");
    EXPECT_FALSE(response.keep_alive());
    EXPECT_EQ(response.default_body_length(), -1);

    // The same code again keeps a reason that was read.
    response.parse_first_line("HTTP/1.1 404 Gone Away");
    // Going from 304 to 404 above replaced the reason. Setting the code that is already there
    // leaves the text alone.
    response.set_status(404);
    EXPECT_EQ(response.reason(), "Gone Away");
}
