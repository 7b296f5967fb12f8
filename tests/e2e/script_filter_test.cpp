// The Script Filter through the built proxy: a page with scripts, an applet, an object,
// event handlers and javascript: links. curl gets exactly the page without the scripts and
// with plain links; headless Chromium loads none of the removed parts, runs none of the
// removed handlers, and what is left works: the proxy's own onload handler runs, and the
// click handler made plain goes to its page. A page without scripts passes byte for byte,
// and a page that comes in pieces reaches the client piece by piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chromium_client.h"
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

constexpr const char* kPage =
    "<!DOCTYPE html>\n<html><head><title>untitled</title>\n"
    "<script>document.write('<p>page script ran</p>');</script>\n"
    "<script src=\"/ad.js\"></script>\n"
    "</head>\n"
    "<body onload=\"var kelp_ready = 1; document.title = 'onload ran'; "
    "if (location.search == '?click') document.getElementById('go').click();\" "
    "onunload=\"leave()\">\n"
    "<p id=\"kept\" onmouseover=\"document.title = 'hover'\">Kept text</p>\n"
    "<img id=\"pic\" src=\"/missing.png\" onerror=\"document.body.setAttribute('data-x', 'onerror ran')\">\n"
    "<a id=\"news\" href=\"javascript:window.open('/news.html','newswin')\" onclick=\"track()\">news</a>\n"
    "<a id=\"back\" href=\"javascript:history.back()\">back</a>\n"
    "<a id=\"dead\" href=\"javascript:doSomething()\">dead</a>\n"
    "<button id=\"go\" onclick=\"goTo('/next.html')\">go</button>\n"
    "<applet code=\"Ad.class\"><p>applet fallback</p></applet>\n"
    "<object data=\"/ad.swf\"><p>object fallback</p></object>\n"
    "</body></html>\n";

constexpr const char* kFilteredPage =
    "<!DOCTYPE html>\n<html><head><title>untitled</title>\n"
    "\n"
    "\n"
    "</head>\n"
    "<body onload=\"var kelp_ready = 1; document.title = 'onload ran'; "
    "if (location.search == '?click') document.getElementById('go').click();\" "
    ">\n"
    "<p id=\"kept\" >Kept text</p>\n"
    "<img id=\"pic\" src=\"/missing.png\" >\n"
    "<a id=\"news\" href=\"/news.html\" target=\"newswin\">news</a>\n"
    "<a id=\"back\" href=\"javascript:history.back()\">back</a>\n"
    "<a id=\"dead\" >dead</a>\n"
    "<button id=\"go\" onclick=\"window.location='/next.html';return false;\">go</button>\n"
    "\n"
    "\n"
    "</body></html>\n";

constexpr const char* kPlainPage =
    "<!DOCTYPE html>\n<html><head><title>plain</title><style>p { color: red }</style></head>\n"
    "<body class=\"x\"><p>A <b>bold</b> &amp; plain text</p>\n"
    "<a href=\"/next.html\" target=_blank>next</a><!-- a comment --><img src=\"a.png\" alt=''>\n"
    "</body></html>\n";

constexpr const char* kNextPage =
    "<!DOCTYPE html>\n<html><head><title>next page</title></head><body>next</body></html>\n";

class ScriptFilterThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        test::FiltersFile file;
        file.section("Script Filter")
            .line("name", "Scripts")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("eat_scripts", "true")
            .line("eat_applets", "true")
            .line("eat_objects", "true");
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        const auto page = [](const char* body) {
            return test::reply_with(body, OriginReply::Framing::length, {{"Content-Type", "text/html"}});
        };
        if (request.target == "/page.html" || request.target == "/page.html?click") return page(kPage);
        if (request.target == "/plain.html") return page(kPlainPage);
        if (request.target == "/next.html") return page(kNextPage);
        return test::not_found();
    }};
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(ScriptFilterThroughProxy, CurlGetsThePageWithoutItsScripts) {
    const test::CurlResult got = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, kFilteredPage);
    const std::string actions = test::read_file(proxy().folder() + "/logs/crunch.log");
    EXPECT_NE(actions.find("deleted         = <applet code=\"Ad.class\">"), std::string::npos) << actions;
    EXPECT_NE(actions.find("changed         = <a id=\"dead\" href=\"javascript:doSomething()\">\r\n"
                           "to              = <a id=\"dead\" >"),
              std::string::npos)
        << actions;

    const test::CurlResult plain = through_proxy({origin.url("/plain.html")});
    EXPECT_EQ(plain.exit_code, 0) << plain.errors;
    EXPECT_EQ(plain.body, kPlainPage);
}

TEST_F(ScriptFilterThroughProxy, ChromiumRunsWhatIsLeftAndNoneOfTheRemovedParts) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    // The page's onload handler, which the filter keeps, clicks the button whose handler
    // the filter made plain: that handler takes the browser to the next page.
    const test::ProgramResult got =
        test::run_chromium(proxy().address(), scratch.file("profile"),
                           {"--virtual-time-budget=5000", "--dump-dom", origin.url("/page.html?click")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_NE(got.out.find("<title>next page</title>"), std::string::npos) << got.out;

    // The page itself, without the click: the kept onload handler ran, nothing removed did.
    const test::ProgramResult page = test::run_chromium(
        proxy().address(), scratch.file("profile2"), {"--dump-dom", origin.url("/page.html")});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    const std::string& dom = page.out;
    EXPECT_NE(dom.find("<title>onload ran</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<a id=\"news\" href=\"/news.html\" target=\"newswin\">news</a>"), std::string::npos)
        << dom;
    for (const char* removed : {"page script ran", "onerror ran", "fallback", "<script", "<applet", "<object",
                                "onmouseover", "doSomething", "track()"}) {
        SCOPED_TRACE(removed);
        EXPECT_EQ(dom.find(removed), std::string::npos) << dom;
    }
    bool next_requested = false;
    for (const OriginRequest& request : origin.requests()) {
        EXPECT_NE(request.target, "/ad.js") << "the removed script was not loaded";
        EXPECT_NE(request.target, "/ad.swf") << "the removed object was not loaded";
        next_requested = next_requested || request.target == "/next.html";
    }
    EXPECT_TRUE(next_requested);
}

TEST_F(ScriptFilterThroughProxy, EachPieceOfAPageReachesTheClientWhileTheOriginWaits) {
    const std::string first = "<html><body><a href=\"javascript:window.open('a.html','w')\">a</a><p>first part";
    const std::string second = "<script>evil()</script> and the rest</p></body></html>";
    test::PausedTransfer transfer;
    ASSERT_TRUE(transfer.start(proxy().port(), transfer.url("/paused.html"), "text/html",
                               first.size() + second.size(), first));

    // The origin now waits: the filtered first piece must come without it.
    test::PausedClient& client = transfer.client();
    ASSERT_TRUE(client.read_head());
    EXPECT_EQ(client.response().status(), 200);
    const std::string filtered_first = "<html><body><a href=\"a.html\" target=\"w\">a</a><p>first part";
    EXPECT_EQ(client.read_body(filtered_first.size()), filtered_first) << "the first piece was held back";

    ASSERT_TRUE(transfer.send(second));
    EXPECT_EQ(client.read_body(std::string::npos), filtered_first + " and the rest</p></body></html>");
}

}  // namespace
}  // namespace kelp
