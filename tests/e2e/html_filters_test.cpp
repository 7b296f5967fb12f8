// The page-changing filters through the built proxy: a page with an advertising script and
// the noscript after it, a sponsored div, a block wrapped in signed comments, and tags for a
// Tag Filter's strip, delete, setattr (values with quotes too) and delattr rules. curl gets exactly the page without
// those parts; headless Chromium runs the script that is left (it sets the title) and shows
// none of what was removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// Each part is there for one rule, next to something that must survive. The title tells which
// scripts ran: the advertising script comes last, so its title would replace the one set by the
// kept script.
constexpr const char* kPage =
    "<!DOCTYPE html>\n<html><head><title>untitled</title></head>\n"
    "<body bgcolor=black>\n"
    "<script>document.title = 'kept script ran';</script>\n"
    "<script>var ad = 'AdServer'; document.title = 'advertising script ran';</script>\n"
    "<noscript><p id=\"noscript-ad\">advertisement</p></noscript>\n"
    "<div id=\"sponsored\"><b>Sponsored</b> links <a href=\"/buy\">buy</a></div>\n"
    "<!-- begin of adblock --><div id=\"wrapped\">wrapped ad</div>\n<p id=\"between\">between</p>"
    "<!-- end of adblock -->\n"
    "<p id=\"kept\">Some <font color=red>red</font> text</p>\n"
    "<iframe src=\"/frame.html\"><p id=\"in-frame\">frame</p></iframe>\n"
    "<a id=\"link\" href=\"/next.html\" target=\"_blank\">next</a>\n"
    "<img id=\"pic\">\n"
    "</body></html>\n";

// The exact result shows how far each rule reaches. The advertising script keeps its empty tags
// while its noscript goes whole; strip leaves the text inside font, delete takes the iframe's
// content too. Line breaks around removed parts stay, as does the space before target. A value
// with double quotes is put in single quotes; one with both kinds gets double quotes and &quot;.
constexpr const char* kFilteredPage =
    "<!DOCTYPE html>\n<html><head><title>untitled</title></head>\n"
    "<body bgcolor=\"white\">\n"
    "<script>document.title = 'kept script ran';</script>\n"
    "<script></script>\n"
    "\n"
    "<!-- begin of adblock --><!-- end of adblock -->\n"
    "<p id=\"kept\">Some red text</p>\n"
    "\n"
    "<a id=\"link\" href=\"/next.html\" >next</a>\n"
    "<img id=\"pic\" alt='say \"hi\"' title=\"it's&quot;q\">\n"
    "</body></html>\n";

class HtmlFiltersThroughProxy : public test::ProxyTest {
protected:
    // The proxy is given the path of the filter file, so the file must be written before the
    // start. If writing fails, the assertion leaves SetUp and no proxy is started.
    void SetUp() override {
        test::FiltersFile file;
        // The signature is in lower case while the page says 'AdServer', so the match must ignore
        // case.
        file.section("Script Signature Filter")
            .line("name", "Ad scripts")
            .line("enabled", "true")
            .line("include", "*")
            .line("string", "adserver");
        file.section("Text Signature Filter")
            .line("name", "Sponsored")
            .line("enabled", "true")
            .line("include", "*")
            .line("string", "sponsored");
        file.section("Comment Signature Filter")
            .line("name", "Wrapped")
            .line("enabled", "true")
            .line("include", "*")
            .line("string", "adblock");
        // Of the four filters only this one has logging on; the crunch log check in the curl test
        // depends on it and on crunch_log below.
        file.section("Tag Filter")
            .line("name", "Tags")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("tag", "font: strip")
            .line("tag", "iframe: delete")
            .line("tag", "body: setattr bgcolor \"White\"")
            .line("tag", "a: delattr target")
            .line("tag", "img: setattr alt 'say \"hi\"'")
            .line("tag", "img: setattr title it's\"q");
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    // Only the page exists here. A request for the frame would get a 404 but would still be
    // recorded, which the Chromium test relies on.
    HttpOrigin origin{[](const OriginRequest& request) {
        if (request.target == "/page.html")
            return test::reply_with(kPage, OriginReply::Framing::length, {{"Content-Type", "text/html"}});
        return test::not_found();
    }};
    // Must stay declared before filters, whose initializer calls it.
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(HtmlFiltersThroughProxy, CurlGetsThePageWithoutTheRemovedParts) {
    const test::CurlResult got = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, kFilteredPage);
    // A changed page goes out chunked.
    EXPECT_EQ(got.header("Content-Length"), "");
    const std::string actions = test::read_file(proxy().folder() + "/logs/crunch.log");
    // The log pairs the tag as it came with the tag as it went out, here with the value quoted and
    // in lower case.
    EXPECT_NE(actions.find("changed         = <body bgcolor=black>\r\nto              = <body bgcolor=\"white\">"),
              std::string::npos)
        << actions;
}

TEST_F(HtmlFiltersThroughProxy, ChromiumRunsTheKeptScriptAndShowsNoneOfTheRemovedParts) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    const test::ProgramResult got =
        test::run_chromium(proxy().address(), scratch.file("profile"), {"--dump-dom", origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    // This is the browser's own rendering of the parsed page, not the bytes it received:
    // attributes are all in double quotes and the stray space in the link's tag is gone.
    const std::string& dom = got.out;
    EXPECT_NE(dom.find("<title>kept script ran</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<body bgcolor=\"white\">"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<p id=\"kept\">Some red text</p>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<a id=\"link\" href=\"/next.html\">next</a>"), std::string::npos) << dom;
    // Attribute values holding quotes read back as the rules set them.
    EXPECT_NE(dom.find("<img id=\"pic\" alt=\"say &quot;hi&quot;\" title=\"it's&quot;q\">"), std::string::npos)
        << dom;
    // "advertis" covers both the script's "advertising" and the noscript's "advertisement". The
    // search minds case, hence both spellings of "sponsored".
    for (const char* removed : {"advertis", "noscript", "sponsored", "Sponsored", "wrapped", "between", "iframe",
                                "frame.html", "<font", "target="}) {
        SCOPED_TRACE(removed);
        EXPECT_EQ(dom.find(removed), std::string::npos) << dom;
    }
    // Looks at what the browser asked for, since a frame could be loaded without leaving a trace
    // in the final DOM.
    for (const OriginRequest& request : origin.requests())
        EXPECT_NE(request.target, "/frame.html") << "the removed frame was not loaded";
}

}  // namespace
}  // namespace kelp
