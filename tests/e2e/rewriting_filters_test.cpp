// The Search Engine and Popup filters through the built proxy. Every host is reached
// through a proxy mapping whose upstream proxy is a local origin (it answers requests in
// absolute form), so the engines' hosts never leave the machine. curl gets each engine's
// result page with direct links and without the sponsored blocks, and a page with the popup
// script in front of its first script and its click handler rewritten; headless Chromium
// runs that page: the window it opens on load is kept from it, the one its click handler
// opens is not. A page that the origin sends in two pieces, waiting between them, reaches
// the client piece by piece through either filter.
#include <gtest/gtest.h>

#include <string>

#include "support/chromium_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/origin_peer.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

struct Page {
    std::string url;
    std::string page;
    std::string filtered;
};

const Page kEnginePages[] = {
    {"http://www.google.test/search?q=kelp",
     "<html><head><script>function clk(el,n){new Image().src='/url?n='+n;}</script></head><body>\n"
     "<table width=\"25%\" align=right><tr><td><a href=\"http://ad.test/\">Sponsored</a></td></tr></table>\n"
     "<a href=\"http://www.example.com/\" onmousedown=\"return clk(this,1)\">Example</a>\n"
     "</body></html>\n",
     "<html><head><script>function clk(el,n){return true;new Image().src='/url?n='+n;}</script></head>"
     "<body>\n\n"
     "<a href=\"http://www.example.com/\" >Example</a>\n"
     "</body></html>\n"},
    {"http://search.yahoo.test/search?p=kelp",
     "<html><body><div id=yschsec><div>Sponsored</div><a href=\"http://ad.test/\">ad</a></div>\n"
     "<a class=yschttl href=\"http://rds.yahoo.com/_ylt=A;_ylu=X/**http%3a//www.example.com/a%3fb=1\">Ex</a>\n"
     "</body></html>\n",
     "<html><body>\n"
     "<a class=yschttl href=\"http://www.example.com/a?b=1\">Ex</a>\n"
     "</body></html>\n"},
    {"http://search.msn.test/results.aspx?q=kelp",
     "<html><body><div id=ads_main><div>Sponsored</div></div>\n"
     "<a href=\"http://g.msn.com/0US!s5?http://www.example.com/?x=1&amp;&amp;w=2\">Example</a>\n"
     "</body></html>\n",
     "<html><body>\n"
     "<a href=\"http://www.example.com/?x=1\">Example</a>\n"
     "</body></html>\n"},
};

// The page tells in its title what window.open gave on load and in its click handler: a
// window, null (the browser blocked it) or the filter's stand-in.
constexpr const char* kPopupPage =
    "<!DOCTYPE html>\n<html><head><title>untitled</title>\n"
    "<script>\n"
    "function result(w) { return w === null ? 'null' : (w instanceof String ? 'kept' : 'opened'); }\n"
    "function openOnClick() { document.title += ' click:' + result(window.open('/clicked.html', 'c')); }\n"
    "window.onload = function () {\n"
    "  document.title = 'load:' + result(window.open('/on-load.html', 'w'));\n"
    "  document.getElementById('link').click();\n"
    "};\n"
    "</script></head>\n"
    "<body><a id=\"link\" href=\"#\" onclick=\"openOnClick(); return false\">open</a></body></html>\n";

OriginReply html_page(const std::string& body) {
    return test::reply_with(body, OriginReply::Framing::length, {{"Content-Type", "text/html"}});
}

class RewritingFilters : public test::ProxyTest {
protected:
    // The two filters, every host through the upstream proxy at that address, never directly.
    void start_with_upstream(const std::string& upstream) {
        test::FiltersFile file;
        file.section("Search Engine Filter")
            .line("name", "Engines")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*google.*/search")
            .line("include", "*search.yahoo.*/search")
            .line("include", "*search.msn.*/results.aspx")
            .line("delete_ads", "true");
        file.section("Popup Filter")
            .line("name", "Popups")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*/popups/")
            .line("fix_popups", "true");
        ASSERT_TRUE(file.write(filters));
        test::write_file(mappings, "name = All\ninclude = *\nproxy = " + upstream + "\ndirect = false\n\n");
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters + "\nproxy_file = " + mappings);
    }

    std::string actions() { return test::read_file(proxy().folder() + "/logs/crunch.log"); }

    // The page sent by the upstream proxy in two pieces: each piece, filtered, must reach the
    // client before the next is sent.
    void expect_piece_by_piece(const std::string& url, const std::string& first, const std::string& second,
                               const std::string& first_out, const std::string& all_out) {
        test::PausedTransfer upstream;
        start_with_upstream(upstream.authority());
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
        ASSERT_TRUE(upstream.start(proxy().port(), url, head + test::chunk_of(first)));

        // The origin now waits: the first piece must come without it.
        test::PausedClient& client = upstream.client();
        ASSERT_TRUE(client.read_head());
        EXPECT_EQ(client.response().status(), 200);
        EXPECT_EQ(client.read_body(first_out.size()), first_out) << "the first piece was held back";

        ASSERT_TRUE(upstream.send(test::chunk_of(second) + "0\r\n\r\n"));
        EXPECT_EQ(client.read_body(std::string::npos), all_out);
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        for (const Page& page : kEnginePages)
            if (request.target == page.url) return html_page(page.page);
        if (request.target.ends_with("/page.html")) return html_page(kPopupPage);
        if (request.target.ends_with(".html")) return html_page("<html><body>child</body></html>");
        return test::not_found("");
    }};
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
    std::string mappings = scratch.file("proxies.cfg");
};

TEST_F(RewritingFilters, CurlGetsDirectLinksWithoutSponsoredBlocks) {
    ASSERT_NE(origin.port(), 0);
    start_with_upstream(origin.authority());
    for (const Page& page : kEnginePages) {
        SCOPED_TRACE(page.url);
        const test::CurlResult got = through_proxy({page.url});
        EXPECT_EQ(got.exit_code, 0) << got.errors;
        EXPECT_EQ(got.status(), 200);
        EXPECT_EQ(got.body, page.filtered);
        EXPECT_EQ(origin.requests().back().target, page.url) << "the engine's host was reached upstream";
    }
    // Another page of an engine's host is out of the filter's scope.
    EXPECT_EQ(through_proxy({"http://www.google.test/"}).status(), 404);
    const std::string log = actions();
    EXPECT_NE(log.find("deleted         = <div id=yschsec>"), std::string::npos) << log;
    EXPECT_NE(log.find("to              = <a href=\"http://www.example.com/?x=1\">"), std::string::npos) << log;
}

TEST_F(RewritingFilters, CurlGetsThePopupScriptAndTheRewrittenHandler) {
    ASSERT_NE(origin.port(), 0);
    start_with_upstream(origin.authority());
    const test::CurlResult got = through_proxy({origin.url("/popups/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_NE(got.body.find("<title>untitled</title>\n\r\n<!-- Popups -->\r\n<script language=\"JavaScript\">"),
              std::string::npos)
        << got.body;
    EXPECT_NE(got.body.find("//-->\n</script>\r\n\r\n<script>\nfunction result(w)"), std::string::npos) << got.body;
    EXPECT_NE(got.body.find("<a id=\"link\" href=\"#\" onclick=\"(wo_on(),wo_off(openOnClick())); return false\">"),
              std::string::npos)
        << got.body;
    EXPECT_NE(actions().find("comment         = Inserted popup fixing code"), std::string::npos) << actions();
}

TEST_F(RewritingFilters, ChromiumOpensTheClickedWindowOnly) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    ASSERT_NE(origin.port(), 0);
    start_with_upstream(origin.authority());
    const test::ProgramResult got = test::run_chromium(
        proxy().address(), scratch.file("profile"),
        {"--disable-popup-blocking", "--dump-dom", origin.url("/popups/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("<title>load:kept click:opened</title>"), std::string::npos) << got.out;
    for (const OriginRequest& request : origin.requests())
        EXPECT_FALSE(request.target.ends_with("/on-load.html")) << "the window of the load event opened";

    // Out of the filter's scope the same page opens both: headless Chromium opens windows,
    // and the page's own account of them is sound.
    const test::ProgramResult unfiltered = test::run_chromium(
        proxy().address(), scratch.file("profile"),
        {"--disable-popup-blocking", "--dump-dom", origin.url("/plain/page.html")});
    EXPECT_EQ(unfiltered.exit_code, 0) << unfiltered.err;
    EXPECT_NE(unfiltered.out.find("<title>load:opened click:opened</title>"), std::string::npos) << unfiltered.out;
}

TEST_F(RewritingFilters, APageReachesTheClientPieceByPiece) {
    {
        SCOPED_TRACE("Search Engine Filter");
        expect_piece_by_piece(
            "http://search.yahoo.test/search?p=slow",
            "<html><body><a target=_blank href=\"http://rds.yahoo.com/;_ylt=1/**http%3a//first.test/\">1</a><p>wait",
            "ing</p><a target=_blank href=\"http://rds.yahoo.com/;_ylt=2/**http%3a//second.test/\">2</a></body>",
            "<html><body><a target=_blank href=\"http://first.test/\">1</a><p>wait",
            "<html><body><a target=_blank href=\"http://first.test/\">1</a><p>waiting</p>"
            "<a target=_blank href=\"http://second.test/\">2</a></body>");
    }
    {
        SCOPED_TRACE("Popup Filter");
        expect_piece_by_piece("http://www.example.test/popups/slow.html",
                              "<html><p>first <span onclick=\"go()\">one</span> and",
                              " then</p><span onclick=\"go(2)\">two</span></html>",
                              "<html><p>first <span onclick=\"(wo_on(),wo_off(go()))\">one</span> and",
                              "<html><p>first <span onclick=\"(wo_on(),wo_off(go()))\">one</span> and then</p>"
                              "<span onclick=\"(wo_on(),wo_off(go(2)))\">two</span></html>");
    }
}

}  // namespace
}  // namespace kelp
