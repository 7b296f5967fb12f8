// Headless Chromium through the built proxy: a page of a local origin with a script, an
// image and a stylesheet, and the proxy's own main page as text and as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

// The script adds an element at once and, when the image and stylesheet have come,
// another that tells the image's size and the colour the stylesheet gave the first.
constexpr const char* kOriginPage =
    "<!DOCTYPE html>\n<html><head><title>Origin page</title>\n"
    "<link rel=\"stylesheet\" href=\"/style.css\"></head>\n"
    "<body><img id=\"picture\" src=\"/picture.png\">\n<script>\n"
    "var added = document.createElement('p');\n"
    "added.id = 'added';\n"
    "added.textContent = 'added by the script';\n"
    "document.body.appendChild(added);\n"
    "window.addEventListener('load', function () {\n"
    "  var picture = document.getElementById('picture');\n"
    "  var loaded = document.createElement('p');\n"
    "  loaded.id = 'loaded';\n"
    "  loaded.textContent = 'image ' + picture.naturalWidth + 'x' + picture.naturalHeight +\n"
    "      ', colour ' + getComputedStyle(added).color;\n"
    "  document.body.appendChild(loaded);\n"
    "});\n"
    "</script></body></html>\n";

OriginReply typed(std::string body, std::string type) {
    OriginReply reply;
    reply.body = std::move(body);
    reply.headers = {{"Content-Type", std::move(type)}};
    return reply;
}

class BrowserThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        KELP_SKIP_WITHOUT_CHROMIUM();
        start_proxy();
    }

    // The browser with the proxy; its output must be complete for the test to go on.
    test::ProgramResult browse(const std::vector<std::string>& args) {
        test::ProgramResult result =
            test::run_chromium(proxy().address(), scratch.file("profile"), args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }

    // The proxy's own pages need its HTTP root (the logo and the manual's stylesheet).
    void install_http_root() {
        std::filesystem::copy(KELP_SOURCE_DIR "/httproot", proxy().http_root(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    // Whether the proxy logged a request for this URL.
    bool proxy_requested(const std::string& url) {
        return proxy().log().find("Request: GET " + url + " HTTP/1.1") != std::string::npos;
    }

    test::ScratchDirectory scratch;
};

TEST_F(BrowserThroughProxy, RunsTheScriptOfAnOriginPageAndLoadsItsImageAndStylesheet) {
    const std::string picture = test::read_file(KELP_SOURCE_DIR "/httproot/bullet-green.png");
    ASSERT_FALSE(picture.empty());
    HttpOrigin origin([&](const OriginRequest& request) {
        if (request.target == "/page.html") return typed(kOriginPage, "text/html");
        if (request.target == "/style.css")
            return typed("#added { color: rgb(0, 128, 0); }\n", "text/css");
        if (request.target == "/picture.png") return typed(picture, "image/png");
        return test::not_found();
    });
    ASSERT_GT(origin.port(), 0);

    const test::ProgramResult got = browse({"--dump-dom", origin.url("/page.html")});
    EXPECT_NE(got.out.find("<p id=\"added\">added by the script</p>"), std::string::npos)
        << got.out;
    EXPECT_NE(got.out.find("<p id=\"loaded\">image 12x12, colour rgb(0, 128, 0)</p>"),
              std::string::npos)
        << got.out;

    std::vector<std::string> targets;
    for (const OriginRequest& request : origin.requests()) targets.push_back(request.target);
    for (const char* path : {"/page.html", "/style.css", "/picture.png"}) {
        SCOPED_TRACE(path);
        EXPECT_NE(std::find(targets.begin(), targets.end(), path), targets.end());
        EXPECT_TRUE(proxy_requested(origin.url(path))) << proxy().log();
    }
}

TEST_F(BrowserThroughProxy, ShowsTheProxysMainPage) {
    install_http_root();
    const test::ProgramResult got = browse({"--dump-dom", proxy().url("/")});
    const std::string& dom = got.out;
    EXPECT_NE(dom.find("<title>Kelp: Filtering HTTP Proxy</title>"), std::string::npos) << dom;
    // The serializer writes the no-break space back as "&nbsp;": the browser shows
    // "Version 1.7.3" on one line.
    EXPECT_NE(dom.find("<b>Version&nbsp;1.7.3</b>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<h3>Main Page</h3>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<font color=\"red\">home</font>"), std::string::npos) << dom;
    for (const char* label : {"manual", "toggle", "filters", "whitelist", "forwarding",
                              "reports", "search", "logout"}) {
        SCOPED_TRACE(label);
        EXPECT_NE(dom.find(std::string("<font face=\"Arial\" size=\"3\">") + label + "</font>"),
                  std::string::npos);
    }
    EXPECT_TRUE(proxy_requested(proxy().url("/kelp.jpg"))) << proxy().log();
    EXPECT_TRUE(proxy_requested(proxy().url("/doc/style.css"))) << proxy().log();
}

TEST_F(BrowserThroughProxy, DrawsTheProxysMainPage) {
    install_http_root();
    const std::string shot = scratch.file("main.png");
    browse({"--screenshot=" + shot, "--window-size=1200,900", proxy().url("/")});
    const test::ProgramResult info =
        test::run_program("/usr/bin/identify", {"-format", "%m %wx%h", shot});
    EXPECT_EQ(info.out, "PNG 1200x900") << info.err;
    // The menu's background colour is on the picture only when the page was laid out
    // with its style.
    const test::ProgramResult colours =
        test::run_program("/usr/bin/convert", {shot, "-unique-colors", "txt:-"});
    EXPECT_NE(colours.out.find("#FFF8E0"), std::string::npos) << colours.err;
}

}  // namespace
}  // namespace kelp
