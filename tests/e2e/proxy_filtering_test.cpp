// The built proxy with filtering on and the filter types configured but acting on nothing:
// bodies keep their framing unless a stage may change them, pages come through byte for
// byte, and server push passes unfiltered.
#include <gtest/gtest.h>

#include <string>

#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using Framing = test::OriginReply::Framing;

class ProxyFiltering : public test::ProxyTest {
protected:
    // The three filters include every URL but carry no rule, so they take part in each transfer
    // without a reason to change anything.
    void SetUp() override {
        test::FiltersFile file;
        for (const char* type : {"Tag Filter", "Cookie Filter", "Content Filter"})
            file.section(type).line("name", type).line("enabled", "true").line("include", "*");
        // A Blacklist with "*" would block the tests' own requests, so this one names a host under
        // the reserved .invalid domain that they do not use.
        file.section("Blacklist")
            .line("name", "Blacklist")
            .line("enabled", "true")
            .line("include", "ads.invalid");
        // If the file cannot be written, the assertion leaves SetUp before a proxy is started
        // without its filters.
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\nfilter_file = " + filters);
    }
    // It is declared ahead of the path that is made from it, as members are initialised in that
    // order.
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(ProxyFiltering, BodiesKeepTheirFramingAndPagesArriveByteForByte) {
    const std::string binary = test::random_bytes(300000, 3);
    // The script holds a bare "<" and a closing tag inside a string, which a careless parser would
    // take for markup.
    std::string page = "<!DOCTYPE html><html><head><script>if (a < b) x = '</p>';</script></head><body>";
    while (page.size() < 200000)
        page += "<p class=c>Text &amp; <a href='/x?a=1&b=2'>link</a><!-- c --><br>\n";
    HttpOrigin origin([&](const test::OriginRequest& request) {
        if (request.target == "/file.bin")
            return test::reply_with(binary, Framing::length, {{"Content-Type", "application/octet-stream"}});
        return test::reply_with(page, Framing::length, {{"Content-Type", "text/html"}});
    });
    const CurlResult got =
        through_proxy({"-w", "%{stderr}%{num_connects} ", origin.url("/file.bin"), origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 2u);
    EXPECT_EQ(got.heads[0].header("Content-Length"), std::to_string(binary.size()));
    // header() gives an empty string for a missing header. The page may change on its way, so its
    // length cannot be promised in the head and it goes out in chunks.
    EXPECT_EQ(got.heads[1].header("Content-Length"), "");
    EXPECT_EQ(got.heads[1].header("Transfer-Encoding"), "Chunked");
    EXPECT_TRUE(got.body == binary + page) << "the bodies differ";
    // curl writes the number of new connections for each transfer: one for the first, none for the
    // second. The exact match also shows that it printed no error.
    EXPECT_EQ(got.errors, "1 0 ") << "one connection to the proxy";
    EXPECT_EQ(origin.connections(), 1u);
}

TEST_F(ProxyFiltering, ServerPushPassesUnfiltered) {
    // A path without extension is taken for a page: filtered, it would go out chunked.
    const std::string frames = "--frame\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--frame--\r\n";
    HttpOrigin origin(test::always(test::reply_with(
        frames, Framing::length, {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}})));
    const CurlResult got = through_proxy({origin.url("/cam")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    // The kept length is the sign that the answer went past the filters.
    EXPECT_EQ(got.header("Content-Length"), std::to_string(frames.size()));
    EXPECT_EQ(got.body, frames);
}

}  // namespace
}  // namespace kelp
