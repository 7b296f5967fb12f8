// The Image Filter's request and body stages: which requests and bodies they take on (the
// exceptions, both scopes, the extension), where they redirect, and image bodies in,
// answers out, with the bytes held to read a size bounded.
#include "filters/image_stages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filters/image_filter.h"
#include "filters/image_map_pages.h"
#include "support/fake_request_context.h"
#include "support/filters_file.h"
#include "support/trickle_stream.h"

namespace kelp {
namespace {

// The request stage redirects what the address alone can settle, and the body stage reads as much
// of a body as it needs to tell the size, then redirects or passes it on. request_redirect and
// body_through drive a stage in the order its calls need and reduce the outcome to plain values,
// with "" for no redirect, so the tables can compare them. gif and jpeg build bodies whose headers
// carry a chosen size. The image_map_pages set is shared by the process, so the test that adds to
// it uses a page address of its own.
std::unique_ptr<Filter> image_filter(const std::string& extra) {
    std::unique_ptr<Filter> filter = ImageFilter::create();
    test::load_section_text(*filter,
                            "name = Images\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n" + extra);
    return filter;
}

// The referrer stands for the page that shows the image. The filter's own scope, keep_same_domain
// and keep_maps are judged with it, so a row about those rules depends on both addresses.
std::unique_ptr<test::FakeRequestContext> image_request(
    const std::string& url, const std::string& referrer = "http://www.example.com/") {
    auto context = std::make_unique<test::FakeRequestContext>(url);
    context->referrer = Url(referrer);
    return context;
}

// Where the request stage sends the request; "" when the filter makes no instance.
std::string request_redirect(const Filter& filter, RequestContext& context) {
    // A null instance means that this stage leaves the request as it is, which is a regular
    // outcome and not a failure.
    const auto instance = filter.create_request_instance(context);
    if (!instance) return "";
    HttpRequest request;
    // Whether to redirect is settled when the instance is made, so any action but redirected after
    // this call is an error.
    instance->process(request);
    EXPECT_EQ(instance->action(), ChainAction::redirected);
    return instance->redirect_url();
}

TEST(ImageRequestInstance, RedirectsRequestsOfImagesWhoseSizeIsNotNeeded) {
    struct Case {
        const char* lines;
        const char* url;
        const char* referrer;
        const char* target;  // "" for no instance
    };
    // Without a usable replacement, m.swf gets null.swf and a picture null.gif. A replacement
    // picture is used here even for m.swf, while the body stage answers Flash with null.swf in
    // that case.
    const char* all = "src_include = *\r\n";
    // The extension comes from the path, in either case of letters: B.JPG?x=1 counts in spite of
    // its query, /gif has no dot, and x?i.gif has its dot in the query. Under the min rule no
    // instance is made, since the address does not tell the size.
    const Case cases[] = {
        {all, "http://ads.other.com/b.gif", "http://www.example.com/", "null.gif"},
        {all, "http://ads.other.com/B.JPG?x=1", "http://www.example.com/", "null.gif"},
        {all, "http://ads.other.com/m.swf", "http://www.example.com/", "null.swf"},
        {all, "http://ads.other.com/b.png", "http://www.example.com/", ""},  // png: the body decides
        {all, "http://ads.other.com/gif", "http://www.example.com/", ""},
        {all, "http://ads.other.com/x?i.gif", "http://www.example.com/", ""},
        {"src_include = *\r\naction = replace:/ads/blank.png\r\n", "http://ads.other.com/b.gif",
         "http://www.example.com/", "/ads/blank.png"},
        {"src_include = *\r\naction = replace:/ads/blank.png\r\n", "http://ads.other.com/m.swf",
         "http://www.example.com/", "/ads/blank.png"},
        {"src_include = *\r\naction = replace:/stop.html\r\n", "http://ads.other.com/m.swf",
         "http://www.example.com/", "null.swf"},
        {"src_include = *\r\naction = replace\r\n", "http://ads.other.com/b.gif", "http://www.example.com/",
         "null.gif"},
        {"src_include = *\r\nkeep_same_domain = true\r\n", "http://img.example.com/b.gif",
         "http://www.example.com/", ""},
        {"src_include = *\r\nkeep_same_domain = true\r\n", "http://ads.other.com/b.gif",
         "http://www.example.com/", "null.gif"},
        {"src_include = *\r\nsize_match = min\r\nmin_size = 2x2\r\n", "http://ads.other.com/b.gif",
         "http://www.example.com/", ""},
        {"src_include = ads.other.com\r\n", "http://img.other.com/b.gif", "http://www.example.com/", ""},
        {"src_include = *\r\nexclude = www.example.com\r\n", "http://ads.other.com/b.gif",
         "http://www.example.com/", ""},  // the page lies outside the filter's own scope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + c.url);
        const auto filter = image_filter(c.lines);
        const auto context = image_request(c.url, c.referrer);
        EXPECT_EQ(request_redirect(*filter, *context), c.target);
    }
}

TEST(ImageRequestInstance, SparesTheImagesOfPagesWithImageMaps) {
    const auto filter = image_filter("src_include = *\r\nkeep_maps = true\r\n");
    const std::string page = "http://www.example.com/with-map.html";
    const auto context = image_request("http://ads.other.com/b.gif", page);
    // This has to run before the touch below. It shows that keep_maps alone spares nothing until
    // the page is in the set.
    EXPECT_EQ(request_redirect(*filter, *context), "null.gif") << "the page was not seen with a map yet";
    // The HTML stage makes this entry when it meets a map; here it is made by hand.
    image_map_pages().touch(page);
    EXPECT_EQ(filter->create_request_instance(*context), nullptr);
    // The body stage has to stand back too, or it would still redirect the image that the request
    // stage let through.
    EXPECT_EQ(filter->create_raw_instance(*context), nullptr);
    // Another text of the page is another page.
    const auto other = image_request("http://ads.other.com/b.gif", page + "?");
    EXPECT_NE(filter->create_request_instance(*other), nullptr);
}

// A GIF header of the size, then padding.
std::string gif(int width, int height, std::size_t length = 100) {
    std::string data = "GIF89a";
    // GIF stores the low byte first, from offset 6 on: 468 is 0x01D4 and becomes D4 01, then 60
    // becomes 3C 00.
    data += static_cast<char>(width & 0xFF);
    data += static_cast<char>(width >> 8);
    data += static_cast<char>(height & 0xFF);
    data += static_cast<char>(height >> 8);
    // resize also cuts, so a length under 10 would lose part of the size.
    data.resize(length, '\0');
    return data;
}

// A JPEG whose start-of-frame stands after `before` bytes of other segments.
std::string jpeg(int width, int height, std::size_t before) {
    std::string data = "\xFF\xD8";
    // The filler is never 0xFF, so no marker can be found in it before the real one.
    data.append(before, '\x11');
    data += "\xFF\xC0";
    // The length is given because the first byte is zero, at which a plain literal would end.
    data += std::string("\x00\x11\x08", 3);
    // JPEG has the height first and the high byte first, the reverse of gif on both counts: 60
    // becomes 00 3C, then 468 becomes 01 D4.
    data += static_cast<char>(height >> 8);
    data += static_cast<char>(height & 0xFF);
    data += static_cast<char>(width >> 8);
    data += static_cast<char>(width & 0xFF);
    data.append(200, '\x22');
    return data;
}

// After a redirect out stays empty, even if bytes were held to reach the decision.
struct BodyResult {
    std::string redirect;  // "" when not redirected
    std::size_t held = 0;  // bytes read from the body before the first byte went on
    std::string out;       // what the client gets when not redirected
};

// step is the number of bytes the input gives per read. With 1, held is exact; a larger step can
// fetch bytes beyond the one that settled the size.
BodyResult body_through(const Filter& filter, FileKind kind, const std::string& body, std::size_t step = 1) {
    const auto context = image_request("http://ads.other.com/img");
    // The address has no extension, so the kind set here is what tells the stage what the body is.
    context->set_file_kind(kind);
    std::unique_ptr<RawFilterInstance> instance = filter.create_raw_instance(*context);
    // An instance is expected for every kind, Html and Text included; such bodies pass through it.
    // EXPECT_NE carries on after a failure, so the null check below is needed.
    EXPECT_NE(instance, nullptr);
    BodyResult result;
    if (!instance) return result;
    test::TrickleStream input(body, step);
    instance->set_input(&input);
    // start does the holding and deciding, so the position and the action are read after it and
    // before any read call.
    instance->start();
    result.held = static_cast<std::size_t>(input.position());
    if (instance->action() == ChainAction::redirected) {
        result.redirect = instance->redirect_url();
        return result;
    }
    char buffer[4096];
    // read gives 0 at the end of the body. The bytes held by start have to come out first, or out
    // would lack the beginning of the body.
    std::size_t got = 0;
    while ((got = instance->read(buffer, sizeof buffer)) > 0) result.out.append(buffer, got);
    return result;
}

TEST(ImageRawInstance, RedirectsImagesOfFilteredSizes) {
    const char* exact = "src_include = *\r\nsize_match = exact\r\nsize = 468x60\r\n";
    struct Case {
        const char* name;
        const char* lines;
        FileKind kind;
        std::string body;
        // A replacement is used when it suits the body: a picture for a picture, a movie for
        // Flash. Otherwise the null object of the body's own kind is sent, so x.swf serves a Flash
        // body while a JPEG gets null.gif.
        const char* redirect;
    };
    // 468 / 60 is 7.8, which passes min_ratio = 4 and fails 8 although both sides exceed 400x50. A
    // JPEG frame after 600 bytes is still found; one after 9000 lies past what the stage holds, so
    // that body passes. The Html row carries a matching GIF header and passes, because the kind
    // decides and not the bytes.
    const Case cases[] = {
        {"a GIF of the size", exact, FileKind::Gif, gif(468, 60), "null.gif"},
        {"a GIF of another size", exact, FileKind::Gif, gif(468, 61), ""},
        {"a JPEG of the size", exact, FileKind::Jpeg, jpeg(468, 60, 600), "null.gif"},
        {"a JPEG whose size comes too late", exact, FileKind::Jpeg, jpeg(468, 60, 9000), ""},
        {"no image", exact, FileKind::Html, gif(468, 60), ""},
        {"an animation", exact, FileKind::AnimationGroup, gif(468, 60), "null.gif"},
        {"every size, unread", "src_include = *\r\n", FileKind::Png, "PNG", "null.gif"},
        {"Flash", "src_include = *\r\n", FileKind::Shockwave, "FWS", "null.swf"},
        {"Flash and a picture", "src_include = *\r\naction = replace:/ads/x.gif\r\n", FileKind::Shockwave,
         "FWS", "null.swf"},
        {"Flash and a movie", "src_include = *\r\naction = replace:/ads/x.swf\r\n", FileKind::Shockwave,
         "FWS", "/ads/x.swf"},
        {"a picture and a picture", "src_include = *\r\naction = replace:/ads/x.png\r\n", FileKind::Jpeg, "x",
         "/ads/x.png"},
        {"a picture and a movie", "src_include = *\r\naction = replace:/ads/x.swf\r\n", FileKind::Jpeg, "x",
         "null.gif"},
        {"a picture and a page", "src_include = *\r\naction = replace:/stop.html\r\n", FileKind::Gif, "x",
         "null.gif"},
        {"min size", "src_include = *\r\nsize_match = min\r\nmin_size = 400x50\r\nmin_ratio = 4\r\n",
         FileKind::Gif, gif(468, 60), "null.gif"},
        {"below the ratio", "src_include = *\r\nsize_match = min\r\nmin_size = 400x50\r\nmin_ratio = 8\r\n",
         FileKind::Gif, gif(468, 60), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto filter = image_filter(c.lines);
        // Single bytes split the header at every place, while 4096 brings a whole GIF in one read.
        // The answer must not depend on it.
        for (const std::size_t step : {std::size_t(1), std::size_t(4096)}) {
            const BodyResult result = body_through(*filter, c.kind, c.body, step);
            EXPECT_EQ(result.redirect, c.redirect) << step;
            if (!*c.redirect) {
                EXPECT_EQ(result.out, c.body) << step;
            }
        }
    }
}

TEST(ImageRawInstance, HoldsOnlyWhatTellsTheSize) {
    const auto filter = image_filter("src_include = *\r\nsize_match = exact\r\nsize = 468x60\r\n");
    // Byte by byte, a GIF goes on once its header is in, a JPEG once its frame header is.
    EXPECT_EQ(body_through(*filter, FileKind::Gif, gif(10, 10, 20000)).held, 16u);
    // The start marker is 2 bytes, the filler 100, and 10 more count from the frame's marker on,
    // 112 in all. The width ends at the ninth of those ten, so one byte beyond the size is read.
    EXPECT_EQ(body_through(*filter, FileKind::Jpeg, jpeg(10, 10, 100)).held, 2u + 100 + 10);
    // What tells no size is held up to the limit, then passes unchanged.
    const std::string unknown(20000, '\x33');
    // The body is longer than kLimit and has no header to find, so the limit is what ends the
    // holding. Reading single bytes makes held hit it exactly.
    const BodyResult result = body_through(*filter, FileKind::Png, unknown);
    EXPECT_EQ(result.held, ImageRawInstance::kLimit);
    EXPECT_EQ(result.out, unknown);
    // Bodies that are no images and rules that need no size hold nothing.
    EXPECT_EQ(body_through(*filter, FileKind::Text, unknown).held, 0u);
    // This body is redirected without a byte being read, so it need not be a real GIF. The
    // temporary filter lives until the whole expression is done, by which time body_through has
    // dropped its instance.
    EXPECT_EQ(body_through(*image_filter("src_include = *\r\n"), FileKind::Gif, unknown).held, 0u);
}

}  // namespace
}  // namespace kelp
