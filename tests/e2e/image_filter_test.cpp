// The Image Filter through the built proxy: a page whose banner's size its tags tell, an
// image whose size only its bytes tell, and images of other sizes or outside the image
// scope. curl gets the page with the banner turned into the 1 by 1 null image and is sent
// to the null image for the image of the banner size; headless Chromium shows the other
// images at their own sizes. A page and an image that the origin sends in pieces reach the
// client piece by piece.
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

// A GIF of the size, one transparent frame of the same size with a single pixel's data:
// enough for a browser to take its size from.
std::string gif(int width, int height) {
    // GIF stores sizes with the low byte first: 468 is 0x01D4 and becomes D4 01. A size must fit
    // in 16 bits.
    auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // The pieces contain zero bytes, so each is built with an explicit length; without it the
    // string would end at the first zero. A changed piece needs its length changed too.
    std::string data = "GIF89a" + le16(width) + le16(height) + std::string("\x80\x00\x00", 3) +
                       std::string("\xFF\xFF\xFF\x00\x00\x00", 6) +
                       std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8) + "," + le16(0) + le16(0) +
                       le16(width) + le16(height) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return data;
}

// Four cases for one rule: the banner's tag tells the size, the second image has that size but its
// tag doesn't say so, the third has another size, and the photo has the banner's size but lies
// outside /ads/. The script measures on load, when the images have arrived; "not measured" stays
// if it never runs.
constexpr const char* kPage =
    "<!DOCTYPE html>\n<html><head><title>images</title></head><body>\n"
    "<img id=\"banner\" src=\"/ads/banner.gif\" width=\"468\" height=\"60\">\n"
    "<img id=\"bytes\" src=\"/ads/unsized.gif\">\n"
    "<img id=\"small\" src=\"/ads/small.gif\">\n"
    "<img id=\"photo\" src=\"/pics/photo.gif\" width=\"468\" height=\"60\">\n"
    "<p id=\"sizes\">not measured</p>\n"
    "<script>window.onload = function () {\n"
    "  var text = [];\n"
    "  for (var image of document.images) text.push(image.id + '=' + image.naturalWidth + 'x' + "
    "image.naturalHeight);\n"
    "  document.getElementById('sizes').textContent = text.join(' ');\n"
    "};</script>\n"
    "</body></html>\n";

class ImageFilterThroughProxy : public test::ProxyTest {
protected:
    void SetUp() override {
        test::FiltersFile file;
        // Both conditions must hold for an image to go: a source matching /ads/ and a size of
        // exactly 468 by 60.
        file.section("Image Filter")
            .line("name", "Banners")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("src_include", "/ads/")
            .line("size_match", "exact")
            .line("size", "468x60")
            .line("action", "delete");
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        const auto image = [](int width, int height) {
            return test::reply_with(gif(width, height), OriginReply::Framing::length,
                                    {{"Content-Type", "image/gif"}});
        };
        if (request.target == "/page.html")
            return test::reply_with(kPage, OriginReply::Framing::length, {{"Content-Type", "text/html"}});
        // The photo gets the same size as the banner on purpose, so only its path can save it.
        if (request.target == "/ads/banner.gif" || request.target == "/ads/unsized.gif" ||
            request.target == "/pics/photo.gif")
            return image(468, 60);
        if (request.target == "/ads/small.gif") return image(88, 31);
        return test::not_found();
    }};
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(ImageFilterThroughProxy, CurlGetsThePageAndTheImagesAsTheSizeRuleSays) {
    const test::CurlResult page = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(page.exit_code, 0) << page.errors;
    const std::string null_gif = "http://" + proxy().address() + "/null.gif";
    // The tag is rewritten as a whole: the source now points to the proxy itself, and the width
    // and height shrink to 1 so that no gap of the banner's size remains.
    EXPECT_NE(
        page.body.find("<img id=\"banner\" src=\"" + null_gif + "\" width=\"1\" height=\"1\" border=\"0\">"),
        std::string::npos)
        << page.body;
    // The tag of the unsized image stays as it is, because the page gives no size to judge by.
    // That image is decided on when it is requested, below.
    for (const char* kept :
         {"<img id=\"bytes\" src=\"/ads/unsized.gif\">", "<img id=\"small\" src=\"/ads/small.gif\">",
          "<img id=\"photo\" src=\"/pics/photo.gif\" width=\"468\" height=\"60\">"})
        EXPECT_NE(page.body.find(kept), std::string::npos) << kept << "\n" << page.body;

    // Sent as a browser would when it loads an image of the page.
    const std::string referer = "Referer: " + origin.url("/page.html");
    const test::CurlResult unsized = through_proxy({"-H", referer, origin.url("/ads/unsized.gif")});
    EXPECT_EQ(unsized.status(), 302);
    EXPECT_EQ(unsized.header("Location"), null_gif);
    const test::CurlResult small = through_proxy({"-H", referer, origin.url("/ads/small.gif")});
    EXPECT_EQ(small.status(), 200);
    // Comparing with the generated bytes shows that an image whose size was looked at still
    // arrives whole, including the part read for the check.
    EXPECT_EQ(small.body, gif(88, 31));

    const std::string actions = test::read_file(proxy().folder() + "/logs/crunch.log");
    EXPECT_NE(actions.find("changed         = <img id=\"banner\""), std::string::npos) << actions;
    EXPECT_NE(actions.find("redirected"), std::string::npos) << actions;
}

TEST_F(ImageFilterThroughProxy, ImagesOfEverySizeAreRedirectedBeforeTheyAreFetched) {
    // This rule names no size, so the URL alone decides and the proxy has no need of the image's
    // bytes.
    test::FiltersFile file;
    file.section("Image Filter")
        .line("name", "All images")
        .line("enabled", "true")
        .line("include", "*")
        .line("src_include", "/ads/")
        .line("action", "replace:/ads/blank.gif");
    ASSERT_TRUE(file.write(filters));
    // SetUp has already started a proxy with the banner rule; the file is overwritten first, then
    // the proxy is started again to work by the new rule.
    start_proxy("filtering = true\nfilter_file = " + filters);
    const std::string referer = "Referer: " + origin.url("/page.html");
    const test::CurlResult got = through_proxy({"-H", referer, origin.url("/ads/small.gif")});
    EXPECT_EQ(got.status(), 302);
    // The replacement is given as a path only, and the proxy puts its own address in front of it.
    EXPECT_EQ(got.header("Location"), "http://" + proxy().address() + "/ads/blank.gif");
    // The origin records each request it gets, so a redirect sent only after fetching the image
    // would be found here.
    for (const OriginRequest& request : origin.requests())
        EXPECT_NE(request.target, "/ads/small.gif") << "the image was fetched";
    // Outside the image scope an image comes as it is.
    const test::CurlResult photo = through_proxy({"-H", referer, origin.url("/pics/photo.gif")});
    EXPECT_EQ(photo.status(), 200);
    EXPECT_EQ(photo.body, gif(468, 60));
}

TEST_F(ImageFilterThroughProxy, ChromiumShowsOnlyTheImagesOfOtherSizes) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    const test::ProgramResult got = test::run_chromium(proxy().address(), scratch.file("profile"),
                                                       {"--dump-dom", origin.url("/page.html")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    // The first two are 1x1 for different reasons: the banner's tag was rewritten, while the
    // second image kept its tag and its request was redirected. The photo shows its full size
    // although it equals the banner's.
    EXPECT_NE(got.out.find("<p id=\"sizes\">banner=1x1 bytes=1x1 small=88x31 photo=468x60</p>"),
              std::string::npos)
        << got.out;
}

TEST_F(ImageFilterThroughProxy, PagesAndImagesThatComeInPiecesReachTheClientAsTheyCome) {
    struct Paused {
        const char* name;
        const char* path;
        const char* type;
        std::string first, second;
    };
    const std::string image = gif(88, 31);
    // The page is cut in the middle of its text, after a complete img tag. The image is cut after
    // 20 bytes, which include its size, as that lies within the first 10: six of signature, two of
    // width and two of height.
    const Paused bodies[] = {
        {"page", "/ads/page.html", "text/html", "<html><body><img src=\"/ads/a.gif\" width=1><p>Loading",
         "... done</p></body></html>"},
        {"image", "/ads/small.gif", "image/gif", image.substr(0, 20), image.substr(20)},
    };
    for (const Paused& body : bodies) {
        SCOPED_TRACE(body.name);
        test::PausedTransfer transfer;
        // The announced length is that of both pieces, so the client knows that more is to come
        // while only the first has been sent.
        ASSERT_TRUE(transfer.start(proxy().port(), transfer.url(body.path), body.type,
                                   body.first.size() + body.second.size(), body.first,
                                   "Referer: " + transfer.url("/page.html") + "\r\n"));
        test::PausedClient& client = transfer.client();
        ASSERT_TRUE(client.read_head());
        EXPECT_EQ(client.response().status(), 200);
        // This read must come before the second piece is sent. A proxy that waited for the whole
        // body would have nothing to give here.
        EXPECT_EQ(client.read_body(body.first.size()), body.first) << "the first piece was held back";
        ASSERT_TRUE(transfer.send(body.second));
        // read_body counts from the start of the body, so the first piece is part of the result
        // again.
        EXPECT_EQ(client.read_body(body.first.size() + body.second.size()), body.first + body.second);
    }
}

}  // namespace
}  // namespace kelp
