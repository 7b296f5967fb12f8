// The Animation Filter: the looping extension of an animated GIF in the first 8 KiB of the
// body is broken and the image keeps its length; anything else of an image passes byte for
// byte; only image responses of pages and image URLs in the two scopes get an instance.
#include "filters/animation_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/chains/raw_filter_chain.h"
#include "filtering/content/gif_loops.h"
#include "foundation/streams/memory_stream.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/gif_samples.h"
#include "support/pausing_stream.h"
#include "support/trickle_stream.h"

namespace kelp {
namespace {

// The fixed lines put all pages in scope and switch logging on, so a case decides only about the
// image URL scope through the lines it adds. Without such lines that scope stays empty and no
// image qualifies.
AnimationFilter loaded(const std::string& lines) {
    AnimationFilter filter;
    test::load_section_text(filter, "name = Once\r\nenabled = true\r\nlogging = true\r\ninclude = *\r\n" + lines);
    return filter;
}

// A request for an image that a page of www.example.com refers to.
struct ImageRequest : test::FakeRequestContext {
    explicit ImageRequest(std::string_view url, std::string_view type = "image/gif") : FakeRequestContext(url) {
        // The filter's own include and exclude lines are tested against this page, while the src_
        // lines are tested against the image URL given to the constructor.
        referrer = Url("http://www.example.com/page.html");
        response_type = type;
    }
};

// The body through the filter's raw instance, as the relay reads it; "no instance" when
// the filter made none.
std::string body_through(const AnimationFilter& filter, RequestContext& context, Stream& body) {
    std::unique_ptr<RawFilterInstance> instance = filter.create_raw_instance(context);
    if (!instance) return "no instance";
    // The filter reports an unchanged body although it may overwrite bytes, which fits the equal
    // sizes that the loop test asserts.
    EXPECT_FALSE(instance->changes_body());
    RawFilterChain chain;
    // The chain gets only a pointer to the body, so the caller's stream has to outlive the reading
    // below.
    chain.set_input(&body);
    chain.append(std::move(instance));
    return test::body_through(chain);
}

// The paddings of 8000 and 8200 put the extension on either side of the 8192-byte limit. The
// second PNG holds the very bytes the filter looks for, so it must be the kind of image that
// decides and not the presence of the extension.
TEST(AnimationFilter, BreaksTheLoopInTheFirstEightKilobytesOnly) {
    test::CrunchLogFile log;
    const AnimationFilter filter = loaded("src_include = *\r\n");
    struct Case {
        const char* what;
        std::string image;
        const char* type;
        bool plays_once;
    } cases[] = {
        {"a looping animation", test::animated_gif(), "image/gif", true},
        {"its extension near the end of the first part", test::animated_gif(8000), "image/gif", true},
        {"its extension beyond the first part", test::animated_gif(8200), "image/gif", false},
        {"no looping extension", test::animated_gif(0, false), "image/gif", false},
        {"a PNG image", "\x89PNG\r\n\x1a\n" + std::string(20000, 'p'), "image/png", false},
        {"a PNG image holding the extension's bytes", "\x89PNG\r\n\x1a\n" + test::gif_loop_extension(),
         "image/png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRequest context("http://img.example.com/a.gif", c.type);
        // Each image is read once in steps larger than itself and once seven bytes at a time. The
        // short steps spread the extension over several reads, so a search within single reads
        // would miss it.
        for (const std::size_t step : {std::size_t(100000), std::size_t(7)}) {
            test::TrickleStream body(c.image, step);
            const std::string out = body_through(filter, context, body);
            ASSERT_EQ(out.size(), c.image.size());
            std::string expected = c.image;
            if (c.plays_once) disable_gif_loop(expected.data(), AnimationRawInstance::kLimit);
            EXPECT_EQ(out, expected);
            // This check does not rely on disable_gif_loop(), which also built the expected image.
            // The broken name has a '-' in place of the 'S' of "NETSCAPE2.0", so both are eleven
            // bytes long and nothing after them moves.
            EXPECT_EQ(out.find("NET-CAPE2.0") != std::string::npos, c.plays_once);
        }
    }
    // One record per image played once, without a key-value line.
    const std::string records = log.text();
    // Counts the filter's name, which has to appear exactly once in a record for the total below
    // to hold.
    std::size_t count = 0;
    for (std::size_t at = records.find("Once"); at != std::string::npos; at = records.find("Once", at + 1))
        ++count;
    EXPECT_EQ(count, 4u) << records;  // two images, whole and in pieces
    EXPECT_NE(records.find("http://img.example.com/a.gif"), std::string::npos) << records;
}

TEST(AnimationFilter, HoldsBackAnImageThatComesInPiecesOnlyUntilItIsJudged) {
    const AnimationFilter filter = loaded("src_include = *\r\n");
    const std::string gif = test::animated_gif(), png = "\x89PNG\r\n\x1a\n" + std::string(100, 'p');
    // The name takes 11 bytes and the loop data after it 5: a length byte, an id byte, two bytes
    // of loop count and a terminator. The first piece thus ends right behind the extension, when
    // the GIF can be judged.
    const std::size_t after_loop = gif.find("NETSCAPE2.0") + 16;
    struct Case {
        const char* what;
        std::string image;
        std::size_t first;
        std::string expected;
    } cases[] = {
        {"a GIF whose loop has come", gif, after_loop, [&] {
             std::string once = gif;
             disable_gif_loop(once);
             return once;
         }()},
        {"a PNG image", png, 20, png},
    };
    // The 20 bytes of the PNG's first piece go past its 8-byte signature, enough to tell that it
    // is no GIF. In both cases the first piece must therefore come out complete before the second
    // exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRequest context("http://img.example.com/a.gif");
        test::PausingStream body({c.image.substr(0, c.first), c.image.substr(c.first)});
        RawFilterChain chain;
        chain.set_input(&body);
        chain.append(filter.create_raw_instance(context));
        chain.start();
        EXPECT_EQ(test::body_part_through(chain, c.first), c.expected.substr(0, c.first));
        // This has to be asked before arrive(), because afterwards reading the second piece is
        // legitimate.
        EXPECT_FALSE(body.waited()) << "the first piece was held back for the next";
        body.arrive();
        EXPECT_EQ(test::body_part_through(chain, c.image.size()), c.expected.substr(c.first));
    }
}

// The response type decides and not the ending of the URL: a.gif gets no instance as text/html or
// without a type, while a URL without an ending gets one for application/x-gif. In the image scope
// an exclude line wins over an include that also fits.
TEST(AnimationFilter, OnlyImagesOfPagesAndUrlsInItsScopesGetAnInstance) {
    struct Case {
        const char* what;
        const char* lines;
        const char* url;
        const char* type;
        bool made;
    } cases[] = {
        {"an image", "src_include = *\r\n", "http://img.example.com/a.gif", "image/gif", true},
        {"a type that says gif", "src_include = *\r\n", "http://img.example.com/a", "application/x-gif", true},
        {"a page", "src_include = *\r\n", "http://img.example.com/a.gif", "text/html", false},
        {"no Content-Type", "src_include = *\r\n", "http://img.example.com/a.gif", "", false},
        {"an image URL outside the image scope", "src_include = pics.example.org\r\n",
         "http://img.example.com/a.gif", "image/gif", false},
        {"an excluded image URL", "src_include = *\r\nsrc_exclude = img.example.com\r\n",
         "http://img.example.com/a.gif", "image/gif", false},
        {"a filter read without image lines", "", "http://img.example.com/a.gif", "image/gif", false},
    };
    for (const Case& c : cases) {
        ImageRequest context(c.url, c.type);
        EXPECT_EQ(loaded(c.lines).create_raw_instance(context) != nullptr, c.made) << c.what;
    }
    // A page outside the filter's own scope keeps its animations.
    AnimationFilter narrow;
    // The image URL is the same in both checks below and only the referrer changes, so it is the
    // page that takes the filter out of its scope and puts it back in.
    test::load_section_text(narrow, "include = example.org\r\nsrc_include = *\r\n");
    ImageRequest context("http://img.example.com/a.gif");
    EXPECT_EQ(narrow.create_raw_instance(context), nullptr);
    context.referrer = Url("http://www.example.org/page.html");
    EXPECT_NE(narrow.create_raw_instance(context), nullptr);
    // A new filter takes every image URL.
    EXPECT_NE(AnimationFilter().create_raw_instance(context), nullptr);
}

TEST(AnimationFilter, SettingsLinesAndTheEditorForm) {
    const AnimationFilter filter = loaded("src_include = *.example.com\r\nsrc_exclude = ads.example.com\r\n");
    const std::string written = test::written_settings(filter);
    // The leading line break ties the match to the start of a line, and the two settings must
    // follow each other in this order.
    EXPECT_NE(written.find("\r\nsrc_include = *.example.com\r\nsrc_exclude = ads.example.com\r\n"),
              std::string::npos)
        << written;
    AnimationFilter again;
    test::load_section_text(again, written);
    // Comparing the second writing with the first shows that no setting is lost or altered on the
    // way through load and write.
    EXPECT_EQ(test::written_settings(again), written);
    // The editor's field carries the whole list under a name ending in _list, whereas the file has
    // one src_include line per template.
    EXPECT_TRUE(again.set("src_include_list", "a.org\r\nb.org\r\n"));
    EXPECT_EQ(again.image_scope().include_text(), "a.org\r\nb.org\r\n");
    const std::string form = filter.settings_form();
    EXPECT_NE(form.find("Image URL include"), std::string::npos) << form;
    EXPECT_NE(form.find("name=\"src_exclude_list\""), std::string::npos) << form;
    // An unknown field name has to be reported as false. The clone is there because the loaded
    // filter is const and set() changes its object.
    EXPECT_FALSE(filter.clone()->set("src", "x"));
}

}  // namespace
}  // namespace kelp
