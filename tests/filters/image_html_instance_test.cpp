// The Image Filter's HTML stage: pages in, pages out (whole, in one-byte reads and cut at
// every byte) for images, frames, links, scripts, Flash objects, the size rule, the
// same-domain and image-map exceptions, the log and the hold-back budget.
#include "filters/image_html_instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filtering/chains/token_hold_back.h"
#include "filters/image_filter.h"
#include "filters/image_map_pages.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

// Each table test loads an image filter from a few section lines, runs a page through it and
// compares the whole output text. expect_pages gives every row a filter and a request context of
// its own, so no row depends on the one before it. The tests on image maps, logging and the budget
// run their pages directly, because they look beyond the output or compute their input from the
// limits. The image_map_pages set outlives a single test, so the test that reads it uses addresses
// of its own.
constexpr const char* kPage = "http://www.example.com/page.html";
// Some expected texts below spell the same host and port out again, so a change here has to be
// made in those rows too.
const std::string kNullGif = "http://proxy.test:8080/null.gif";
// The icon stands directly after a nulled image while a link target is in force. Pages are
// compared as exact text, so the missing quotes around border=0 matter.
const std::string kIcon = "<img src=\"http://proxy.test:8080/link.gif\" border=0>";
// What an img of the src becomes in delete mode.
std::string nulled(const std::string& src) {
    // src goes in verbatim after the src attribute, so a non-empty argument has to bring its own
    // leading space. An attribute that survives, such as alt=x, stands before the added width.
    return "<img src=\"" + kNullGif + "\"" + src + " width=\"1\" height=\"1\" border=\"0\">";
}

std::unique_ptr<Filter> image_filter(const std::string& extra, bool logging = false) {
    std::unique_ptr<Filter> filter = ImageFilter::create();
    // extra comes last, and each of its lines has to end in \r\n because one string can carry
    // several settings. include = * puts every page in the filter's own scope, so a row's result
    // depends on its own lines.
    test::load_section_text(*filter,
                            std::string("name = Images\r\nenabled = true\r\ninclude = *\r\nlogging = ") +
                                (logging ? "true" : "false") + "\r\n" + extra);
    return filter;
}

// One row: lines are added to the section, page goes in, and expected is the exact text that comes
// out. A row whose two texts are equal checks that the filter leaves the page alone.
struct PageCase {
    const char* name;
    const char* lines;
    std::string page;
    std::string expected;
};

// A failing row does not stop the ones after it, since EXPECT_TRUE carries on, and the trace names
// the row that failed.
void expect_pages(const PageCase* begin, const PageCase* end) {
    for (const PageCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        const auto filter = image_filter(c->lines);
        test::FakeRequestContext context(kPage);
        // A rewrite that is right for the whole page but loses a tag split between two reads fails
        // here.
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c->page, c->expected)) << c->page;
    }
}

TEST(ImageHtmlInstance, RewritesImagesAndFrames) {
    const char* all = "src_include = *\r\n";
    // Replacing changes the src alone: alt=x stays and, unlike deleting, it adds no width, height
    // or border.
    const char* replace_png = "src_include = *\r\naction = replace:/ads/blank.png\r\n";
    // A page cannot be shown as a picture, so with this target an img falls back to null.gif while
    // an iframe takes stop.html. The rewritten iframe keeps none of its old attributes: name=f and
    // width=5 are gone.
    const char* replace_html = "src_include = *\r\naction = replace:/stop.html\r\n";
    const std::string ad = "<img src=\"http://ads.other.com/b.gif\">";
    // The icon depends on the link target in force: the same ad gets one before </a> and none
    // after it. An <a> without href leaves the target as it was, and href="" clears it. An image
    // that was already 1 wide gets no icon even inside a link.
    const PageCase cases[] = {
        {"delete", all, "x" + ad + "y", "x" + nulled("") + "y"},
        {"the proxy's own object stays", all, "<img src=\"" + kNullGif + "\" width=\"1\">",
         "<img src=\"" + kNullGif + "\" width=\"1\">"},
        {"no src", all, "<img alt=x><img src>", "<img alt=x><img src>"},
        {"relative src", all, "<IMG SRC='/b.gif' alt=x>",
         "<IMG SRC=\"" + kNullGif + "\" alt=x width=\"1\" height=\"1\" border=\"0\">"},
        {"in a link", all, "<a href=\"http://shop.other.com/\">" + ad + "</a>" + ad,
         "<a href=\"http://shop.other.com/\">" + nulled("") + kIcon + "</a>" + nulled("")},
        {"in a link, width 1", all, "<a href=/x><img src=/b.gif width=1></a>",
         "<a href=/x><img src=\"" + kNullGif + "\" width=\"1\" height=\"1\" border=\"0\"></a>"},
        {"a link without href keeps the last target", all, "<a href=/x><a name=n><img src=/b.gif>",
         "<a href=/x><a name=n>" + nulled("") + kIcon},
        {"an empty href ends the link", all, "<a href=/x><a href=\"\"><img src=/b.gif>",
         "<a href=/x><a href=\"\">" + nulled("")},
        {"replace", replace_png, "<img src=\"/b.gif\" alt=x>",
         "<img src=\"http://proxy.test:8080/ads/blank.png\" alt=x>"},
        {"replace with a page: images get the null image", replace_html, "<img src=/b.gif>",
         "<img src=\"" + kNullGif + "\">"},
        {"iframe, replace", replace_html, "<iframe src=/ad.html name=f width=5></iframe>",
         "<iframe src=\"http://proxy.test:8080/stop.html\" frameborder=\"0\"></iframe>"},
        {"iframe, delete", all, "<iframe src=/ad.html></iframe>",
         "<iframe src=\"http://proxy.test:8080/null.html\" frameborder=\"0\"></iframe>"},
        {"outside the image scope", "src_include = ads.other.com\r\n", "<img src=/b.gif>" + ad,
         "<img src=/b.gif>" + nulled("")},
        {"a link into the image scope takes its image", "src_include = click.other.com\r\n",
         "<a href=\"http://click.other.com/go\"><img src=/b.gif></a><img src=/c.gif>",
         "<a href=\"http://click.other.com/go\">" + nulled("") + kIcon + "</a><img src=/c.gif>"},
        {"a javascript link is no link target", "src_include = click.other.com\r\n",
         "<a href=\"JavaScript:go('http://click.other.com/')\"><img src=/b.gif></a>",
         "<a href=\"JavaScript:go('http://click.other.com/')\"><img src=/b.gif></a>"},
    };
    expect_pages(std::begin(cases), std::end(cases));
}

TEST(ImageHtmlInstance, SparesTheSameDomainAndImageMaps) {
    const char* same = "src_include = *\r\nkeep_same_domain = true\r\n";
    // Either usemap or ismap makes an img a map image. Of the three images in that row only
    // /b.gif, which has neither, is nulled.
    const char* maps = "src_include = *\r\nkeep_maps = true\r\n";
    const PageCase cases[] = {
        {"another host of the page's domain", same, "<img src=\"http://img.example.com/b.gif\">",
         "<img src=\"http://img.example.com/b.gif\">"},
        {"another domain", same, "<img src=\"http://ads.other.com/b.gif\">", nulled("")},
        {"inside a link to another domain", same,
         "<a href=\"http://other.com/\"><img src=\"http://img.example.com/b.gif\"></a>",
         "<a href=\"http://other.com/\">" + nulled("") + kIcon + "</a>"},
        {"inside a link of the same domain", same,
         "<a href=\"/more\"><img src=\"http://img.example.com/b.gif\"></a>",
         "<a href=\"/more\"><img src=\"http://img.example.com/b.gif\"></a>"},
        {"a map image stays", maps, "<img src=/b.gif><img src=/map.gif usemap=#m><img src=/c.gif ismap>",
         nulled("") + "<img src=/map.gif usemap=#m><img src=/c.gif ismap>"},
        {"without keep_maps a map image goes", "src_include = *\r\n", "<img src=/map.gif usemap=#m>",
         "<img src=\"" + kNullGif + "\" usemap=#m width=\"1\" height=\"1\" border=\"0\">"},
    };
    expect_pages(std::begin(cases), std::end(cases));
}

TEST(ImageHtmlInstance, PagesWithImageMapsJoinTheSet) {
    // The signs of a map are usemap on an img, a <map> element, ismap on an iframe and usemap on a
    // Flash object. Each has to be enough alone.
    for (const char* page : {"<img src=/m.gif usemap=#m>", "<map name=m></map>", "<iframe src=/f ismap>",
                             "<object classid=\"clsid:D27CDB6E-AE6D\" usemap=#m data=/m.swf></object>"}) {
        SCOPED_TRACE(page);
        const auto filter = image_filter("src_include = *\r\nkeep_maps = true\r\n");
        // The hash gives each page an address of its own. With one fixed address the set would
        // already hold it in the second round, and the EXPECT_FALSE below would fail.
        const std::string url =
            std::string("http://maps.example.com/") + std::to_string(std::hash<std::string>{}(page));
        test::FakeRequestContext context(url);
        EXPECT_FALSE(image_map_pages().contains(url));
        // The entry is a side effect of filtering, so the output is not looked at.
        test::page_through(*filter, context, page);
        EXPECT_TRUE(image_map_pages().contains(url));
    }
    // A page without any stays out.
    const auto filter = image_filter("src_include = *\r\nkeep_maps = true\r\n");
    test::FakeRequestContext context("http://maps.example.com/plain");
    // The word map as the text of a link must not count.
    test::page_through(*filter, context, "<img src=/a.gif><a href=/x>map</a>");
    EXPECT_FALSE(image_map_pages().contains("http://maps.example.com/plain"));
}

TEST(ImageHtmlInstance, RemovesScriptsThatLoadImages) {
    // Scripts are removed in two ways. One whose src is in scope goes with its tags and everything
    // up to </script>. An inline one keeps its tags and loses its text when that text names an
    // image in scope.
    const char* all = "src_include = ads.other.com\r\n";
    const std::string quoted = "var i = new Image(); i.src = \"http://ads.other.com/b.gif\";";
    const std::string written = "document.write('<img width=1 src=\"http://ads.other.com/c.gif\">');";
    // quoted is 58 bytes long, so 1942 spaces bring the text to exactly 2000. The address stands
    // at the start, so the row with one more byte shows that a longer text is left alone as a
    // whole and not searched in its first 2000 bytes.
    const std::string long_text = quoted + std::string(2000 - quoted.size(), ' ');
    // In the size row src_include = * covers both scripts and neither tag has a width or height.
    // The 468x60 in the query is what sends the first one out, and 10x10 keeps the second.
    const PageCase cases[] = {
        {"a script from the image scope goes whole", all,
         "a<script src=\"http://ads.other.com/ad.js\">x<b>y</b></script>b<script>var x;</script>",
         "ab<script>var x;</script>"},
        {"a self-closed one alone", all, "a<script src=\"http://ads.other.com/ad.js\"/>b", "ab"},
        {"one that never ends takes the rest", all, "a<script src=\"http://ads.other.com/ad.js\">x", "a"},
        {"a script from elsewhere stays", all, "<script src=\"/ad.js\"></script>",
         "<script src=\"/ad.js\"></script>"},
        {"a quoted image URL empties the text", all, "<script>" + quoted + "</script>x",
         "<script></script>x"},
        {"so does a written img", all, "<script>" + written + "</script>", "<script></script>"},
        {"2000 bytes are looked at", all, "<script>" + long_text + "</script>", "<script></script>"},
        {"2001 bytes are not", all, "<script>" + long_text + " </script>",
         "<script>" + long_text + " </script>"},
        {"texts outside scripts stay", all, "<p>" + quoted + "</p>", "<p>" + quoted + "</p>"},
        {"not while replacing", "src_include = ads.other.com\r\naction = replace\r\n",
         "<script>" + quoted + "</script>", "<script>" + quoted + "</script>"},
        {"a script's size from its src", "src_include = *\r\nsize_match = exact\r\nsize = 468x60\r\n",
         "<script src=\"/ad.js?size=468x60\"></script><script src=\"/ad.js?size=10x10\"></script>",
         "<script src=\"/ad.js?size=10x10\"></script>"},
    };
    expect_pages(std::begin(cases), std::end(cases));
}

TEST(ImageHtmlInstance, ReplacesFlashObjects) {
    const char* all = "src_include = ads.other.com\r\n";
    const std::string object =
        "<object classid=\"clsid:d27cdb6e-ae6d-11cf\" width=468 height=60>"
        "<param name=MOVIE value=\"http://ads.other.com/m.swf\"><object type=x></object>"
        "<embed src=\"/e.swf\"></object>";
    // A movie or size that the object itself lacks is taken from the embed inside it, so nothing
    // of the object can go out before that is read: in the 100x50 row the opening tag alone
    // settles nothing. An object without an end tag takes the rest of the page with it, here the
    // x.
    const PageCase cases[] = {
        {"delete", all, "a" + object + "b", "ab"},
        {"delete in a link", all, "<a href=/x>" + object + "</a>", "<a href=/x>" + kIcon + "</a>"},
        {"replace", "src_include = ads.other.com\r\naction = replace:/ads/blank.png\r\n", object,
         "<img src=\"http://proxy.test:8080/ads/blank.png\">"},
        {"by type, movie from the embed", all,
         "<object type=\"application/x-shockwave-flash\"><embed src=\"http://ads.other.com/e.swf\"></object>",
         ""},
        {"a movie outside the scope stays", "src_include = /other/\r\n", object, object},
        {"not Flash", all, "<object data=\"http://ads.other.com/m.swf\"></object>",
         "<object data=\"http://ads.other.com/m.swf\"></object>"},
        {"the size rule, from the object", "src_include = *\r\nsize_match = exact\r\nsize = 468x60\r\n",
         object, ""},
        {"the size rule, from the embed", "src_include = *\r\nsize_match = exact\r\nsize = 100x50\r\n",
         "<object type=shockwave><embed src=/e.swf width=100 height=50></object>", ""},
        {"a size the rule rejects", "src_include = *\r\nsize_match = exact\r\nsize = 100x50\r\n", object,
         object},
        {"an unended object to the end of the page", all,
         "<object type=shockwave data=\"http://ads.other.com/m.swf\">x", ""},
    };
    expect_pages(std::begin(cases), std::end(cases));
}

TEST(ImageHtmlInstance, TellsSizesFromTagsOnly) {
    // Both numbers have to match: 468x60 goes and 468x61 stays. An image whose size neither its
    // attributes nor its src tells is left alone, although src_include = * covers it.
    const char* exact = "src_include = *\r\nsize_match = exact\r\nsize = 468x60\r\n";
    // The min rule of the per cent row begins at 1x1, so a width misread as 100 would not be
    // rejected as too small. The image stays because 100% tells no size in pixels.
    const PageCase cases[] = {
        {"width and height", exact, "<img src=/a.gif width=468 height=60>",
         "<img src=\"" + kNullGif + "\" width=\"1\" height=\"1\" border=\"0\">"},
        {"another size", exact, "<img src=/a.gif width=468 height=61>",
         "<img src=/a.gif width=468 height=61>"},
        {"no size in the page", exact, "<img src=/a.gif>", "<img src=/a.gif>"},
        {"a size in the src", exact, "<img src=/banner_468x60.gif>", nulled("")},
        {"a width in per cent",
         "src_include = *\r\nsize_match = min\r\nmin_size = 1x1\r\nmin_ratio = 0.1\r\n",
         "<img src=/a.gif width=100%>", "<img src=/a.gif width=100%>"},
    };
    expect_pages(std::begin(cases), std::end(cases));
}

TEST(ImageHtmlInstance, LogsEveryChange) {
    test::CrunchLogFile log;
    const auto filter = image_filter("src_include = *\r\n", true);
    test::FakeRequestContext context(kPage);
    // The second image is the proxy's own already and has to pass without an entry. The other four
    // tags each have to leave one.
    test::page_through(*filter, context,
                       "<img src=/a.gif><img src=\"" + kNullGif +
                           "\"><iframe src=/f></iframe>"
                           "<script src=/s.js></script><object type=shockwave data=/m.swf></object>");
    const std::string text = log.text();
    // The text searched for includes the padding and the line break, so the layout of an entry is
    // checked along with its tags. A change shows the old and the new tag, a removal the opening
    // tag.
    EXPECT_NE(text.find("changed         = <img src=/a.gif>\r\nto              = " + nulled("")),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("changed         = <iframe src=/f>\r\nto              = <iframe src=\"http://proxy.test"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("deleted         = <script src=/s.js>"), std::string::npos) << text;
    EXPECT_NE(text.find("deleted         = <object type=shockwave data=/m.swf>"), std::string::npos) << text;
    // An entry for that image would have a line ending right after its src, followed by the to
    // line. The replacement of /a.gif cannot match by accident, since width follows its address.
    EXPECT_EQ(text.find(kNullGif + "\">\r\nto"), std::string::npos) << "the proxy's own image is not logged";
}

TEST(ImageHtmlInstance, HandsOnAnObjectLongerThanTheBudget) {
    const auto filter = image_filter("src_include = *\r\n");
    test::FakeRequestContext context(kPage);
    std::string inner;
    // The opening tag and these make at least max_tokens + 1 tokens, so the budget is overrun
    // before </object> is seen.
    for (std::size_t i = 0; i < TokenHoldBack::max_tokens; ++i) inner += "<br>";
    const std::string object = "<object type=shockwave data=/m.swf>" + inner + "</object>";
    // On overrun the held object goes out unchanged although it is in scope, and filtering carries
    // on: the img behind it is still nulled.
    EXPECT_EQ(test::page_through(*filter, context, object + "<img src=/a.gif>"), object + nulled(""));
    // Here the tokens are few, but the opening tag plus max_bytes of text pass the byte limit, so
    // that limit has to work without the other.
    const std::string big =
        "<object type=shockwave data=/m.swf>" + std::string(TokenHoldBack::max_bytes, 'y');
    EXPECT_EQ(test::page_through(*filter, context, big + "</object>"), big + "</object>");
}

}  // namespace
}  // namespace kelp
