// The Cookie Filter through the built proxy: a page that sets cookies by header and by
// script, and a script file. In delete mode the client gets no Set-Cookie, the origin never
// sees the client's Cookie header, and the scripts read and write a dummy; in session mode
// the cookies lose their expiry. A script file that the origin sends in pieces reaches the
// client piece by piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// One script both writes and reads document.cookie, so a single response exercises the two
// rewrites. The same words in the body paragraph lie outside a script and must come back unchanged
// in both modes.
constexpr const char* kPage =
    "<html><head><script>document.cookie = 'seen=1; expires=Fri, 01 Jan 2100 00:00:00 GMT';\n"
    "var all = document.cookie;</script><script src=\"/app.js\"></script></head>\n"
    "<body><p>document.cookie = 'text'</p></body></html>\n";
// The assigned value is an expression known only at run time, so an expiry in it cannot be cut
// from the text beforehand.
constexpr const char* kScript = "function remember(v) {\n  document.cookie = 'last=' + v;\n}\n";
// The expiry stands between two other parts, which shows exactly what its removal leaves behind.
constexpr const char* kSetCookie = "id=7; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/";

class CookieFilterThroughProxy : public test::ProxyTest {
protected:
    // Writes the filters file before starting the proxy that is pointed at it. A failed
    // ASSERT_TRUE returns from this helper alone; the calling test would still go on.
    void start_with(const char* action) {
        test::FiltersFile file;
        file.section("Cookie Filter")
            .line("name", "Cookies")
            .line("enabled", "true")
            .line("include", "*")
            .line("action", action);
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\nfilter_file = " + filters);
    }
    // Sends a client cookie with the request, so the origin's record shows whether the proxy let
    // it through.
    test::CurlResult get(const std::string& path) {
        return through_proxy({"-H", "Cookie: sid=secret", "-H", "Referer: " + origin.url("/page.html"),
                              origin.url(path)});
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        if (request.target == "/app.js")
            return test::reply_with(kScript, OriginReply::Framing::length,
                                    {{"Content-Type", "application/javascript"}, {"Set-Cookie", kSetCookie}});
        // Any target but /app.js gets the page. Two Set-Cookie headers, one without an expiry,
        // make the tests cover repeated headers.
        return test::reply_with(kPage, OriginReply::Framing::length,
                                {{"Content-Type", "text/html"}, {"Set-Cookie", kSetCookie}, {"Set-Cookie", "b=2"}});
    }};
    // Must stay declared before filters, whose initializer calls it: members are initialized in
    // declaration order.
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(CookieFilterThroughProxy, DeleteModeKeepsCookiesAwayBothWays) {
    start_with("delete");
    // A read becomes an empty string literal, but that cannot stand left of "=", so a write is
    // redirected to another property of document and the script stays valid. "Cookies" in both is
    // the filter's name from start_with.
    const char* read = "/* Cookies deleted \"document.cookie\" */ (\"\")";
    const char* write = "/* Cookies deleted \"document.cookie\" */ document.kelp_null_cookie";
    const test::CurlResult page = get("/page.html");
    EXPECT_EQ(page.exit_code, 0) << page.errors;
    EXPECT_FALSE(page.last().has("Set-Cookie"));
    EXPECT_EQ(page.body, std::string("<html><head><script>") + write +
                             " = 'seen=1; expires=Fri, 01 Jan 2100 00:00:00 GMT';\nvar all = " + read +
                             ";</script><script src=\"/app.js\"></script></head>\n"
                             "<body><p>document.cookie = 'text'</p></body></html>\n");
    const test::CurlResult script = get("/app.js");
    EXPECT_EQ(script.exit_code, 0) << script.errors;
    EXPECT_FALSE(script.last().has("Set-Cookie"));
    EXPECT_EQ(script.body, std::string("function remember(v) {\n  ") + write + " = 'last=' + v;\n}\n");
    // Curl does not run the page or load its script, so the two get calls make exactly two
    // requests. The fixed count also keeps the loop from passing with nothing to check.
    ASSERT_EQ(origin.requests().size(), 2u);
    for (const OriginRequest& request : origin.requests()) {
        SCOPED_TRACE(request.target);
        EXPECT_FALSE(test::has_header(request.headers, "Cookie"));
    }
}

TEST_F(CookieFilterThroughProxy, SessionModeTakesTheExpiryOut) {
    start_with("session");
    // The leading parenthesis closes one inserted after the equals sign, so replace() works on the
    // whole expression: 'last=' + v is joined first. The semicolon in the pattern is optional
    // because an expiry may end the string, as in the page's cookie, which becomes "seen=1; ".
    const char* wrap = ").replace(/[Ee]xpires=[^;]*;?/, \"\") /* Cookies inserted replace() */";
    const test::CurlResult page = get("/page.html");
    EXPECT_EQ(page.exit_code, 0) << page.errors;
    std::vector<std::string> cookies;
    for (const auto& [name, value] : page.last().headers)
        if (name == "Set-Cookie") cookies.push_back(value);
    // Cutting "expires=...;" leaves the spaces from both sides of it, hence two before path. The
    // cookie without an expiry is unchanged.
    EXPECT_EQ(cookies, (std::vector<std::string>{"id=7;  path=/", "b=2"}));
    EXPECT_EQ(page.body, std::string("<html><head><script>document.cookie = ('seen=1; expires=Fri, 01 Jan 2100 "
                                     "00:00:00 GMT'") +
                             wrap +
                             ";\nvar all = document.cookie;</script><script src=\"/app.js\"></script></head>\n"
                             "<body><p>document.cookie = 'text'</p></body></html>\n");
    const test::CurlResult script = get("/app.js");
    EXPECT_EQ(script.body, std::string("function remember(v) {\n  document.cookie = ('last=' + v") + wrap + ";\n}\n");
    EXPECT_EQ(script.last().header("Set-Cookie"), "id=7;  path=/");
    ASSERT_FALSE(origin.requests().empty());
    // Unlike delete mode, session mode lets the client's own cookie reach the origin.
    EXPECT_EQ(origin.requests()[0].header("Cookie"), "sid=secret");
}

TEST_F(CookieFilterThroughProxy, AScriptFileReachesTheClientAsItComes) {
    start_with("delete");
    const std::string first = "var a = 1;\nvar c = document.cookie;\n";
    const std::string first_out = "var a = 1;\nvar c = /* Cookies deleted \"document.cookie\" */ (\"\");\n";
    const std::string second = "done();\n";
    test::PausedTransfer transfer;
    // The total size of both pieces is given at the start, though just the first is sent.
    ASSERT_TRUE(transfer.start(proxy().port(), transfer.url("/app.js"), "text/javascript",
                               first.size() + second.size(), first));
    // The origin now waits: the first lines must come without it.
    test::PausedClient& client = transfer.client();
    ASSERT_TRUE(client.read_head());
    EXPECT_EQ(client.response().status(), 200);
    EXPECT_EQ(client.read_body(first_out.size()), first_out) << "the first piece was held back";
    ASSERT_TRUE(transfer.send(second));
    // The count runs from the start of the body, so the expected text includes the piece already
    // read.
    EXPECT_EQ(client.read_body(first_out.size() + second.size()), first_out + second);
}

}  // namespace
}  // namespace kelp
