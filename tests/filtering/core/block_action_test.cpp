// Block actions as filters read and write them, their form, and the null objects that
// stand in for blocked content.
#include "filtering/core/block_action.h"

#include <gtest/gtest.h>

#include "filtering/core/null_objects.h"
#include "foundation/url/url.h"

namespace kelp {
namespace {

TEST(BlockAction, ParsesAndWritesItsText) {
    struct Case {
        const char* text;
        BlockKind kind;
        const char* url;
        const char* written;
    };
    // The text splits at its first colon, so "a:b" stays whole in the URL. Case and surrounding
    // spaces do not matter, and a longer word such as REDIRECTION still means redirect. Anything
    // else, empty text included, means disconnect, and its URL is kept if there is one.
    const Case cases[] = {
        {"Redirect : http://x.example/a:b", BlockKind::redirect, "http://x.example/a:b",
         "redirect:http://x.example/a:b"},
        {"discon", BlockKind::disconnect, "", "disconnect"},
        {"block", BlockKind::disconnect, "", "disconnect"},
        {"", BlockKind::disconnect, "", "disconnect"},
        {"  redirect  ", BlockKind::redirect, "", "redirect"},
        {"REDIRECTION:null.gif", BlockKind::redirect, "null.gif", "redirect:null.gif"},
        {"disconnect:http://x.example/", BlockKind::disconnect, "http://x.example/",
         "disconnect:http://x.example/"},
        {"other: /page", BlockKind::disconnect, "/page", "disconnect:/page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as a redirect to "old" so that a row expecting disconnect or an empty URL fails
        // if parse leaves either part as it was.
        BlockAction action(BlockKind::redirect, "old");
        action.parse(c.text);
        EXPECT_EQ(action.kind(), c.kind);
        EXPECT_EQ(action.url(), c.url);
        EXPECT_EQ(action.to_text(), c.written);
        // The written text is the settled form: reading it back must give an equal action, even
        // where the input was spelled otherwise, as "block" is written "disconnect".
        BlockAction again;
        again.parse(action.to_text());
        EXPECT_EQ(again, action);
    }
}

TEST(BlockAction, FormOffersBothKindsAndTheUrl) {
    const std::string form =
        block_action_form("On match", "action", BlockAction(BlockKind::redirect, "a\"b"));
    EXPECT_NE(form.find("On match:</label> <br>\r\n"), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"disconnect\">"), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"redirect\" checked>"), std::string::npos) << form;
    EXPECT_NE(form.find("name=\"redirect_to\""), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"a&quot;b\""), std::string::npos) << form;
}

TEST(NullObjects, TheNullObjectSuitsTheBlockedContent) {
    struct Case {
        const char* url;
        const char* replacement;
        const char* mime;
        const char* result;
    };
    // The type decides first, and the URL's extension steps in when the type is empty or unknown,
    // as for movie.swf with application/x-unknown; with neither, the result is null.dat. A
    // replacement need only be the same sort of content, so a GIF may stand in for a JPEG, but not
    // for a movie.
    const Case cases[] = {
        // No replacement: the kind's own null object.
        {"http://a.example/", "", "text/html", "null.html"},
        {"http://a.example/p", "", "image/jpeg", "null.jpg"},
        {"http://a.example/movie.swf", "", "", "null.swf"},
        {"http://a.example/movie.swf", "", "application/x-unknown", "null.swf"},
        {"http://a.example/data.xyz", "", "", "null.dat"},
        {"http://a.example/data.js", "", "", "null.js"},
        // A page is always kept.
        {"http://a.example/a.gif", "http://b.example/blocked.html", "image/gif",
         "http://b.example/blocked.html"},
        // A replacement that does not suit an image or a movie.
        {"http://a.example/a.gif", "http://b.example/why.txt", "image/gif", "null.gif"},
        {"http://a.example/m.swf", "http://b.example/x.jpg", "", "null.swf"},
        {"http://a.example/m", "http://b.example/x.jpg", "application/x-shockwave-flash", "null.swf"},
        {"http://a.example/m", "http://b.example/x.gif", "image/jpeg", "http://b.example/x.gif"},
        // A replacement of no known type is kept.
        {"http://a.example/a.gif", "http://b.example/thing.xyz", "image/gif", "http://b.example/thing.xyz"},
        {"http://a.example/a.js", "http://b.example/x.gif", "", "http://b.example/x.gif"},
    };
    for (const Case& c : cases) {
        // Names the row by all three inputs, as several rows share a URL.
        SCOPED_TRACE(std::string(c.url) + " | " + c.replacement + " | " + c.mime);
        EXPECT_EQ(null_object_for(Url(c.url), c.replacement, c.mime), c.result);
    }
}

TEST(NullObjects, ImagesAndPages) {
    EXPECT_EQ(replacement_or_null_html(""), "null.html");
    EXPECT_EQ(replacement_or_null_html("/why.html"), "/why.html");
    // The flag picks the fallback, null.swf when true and null.gif when false. It does not limit
    // the replacement: an image is kept even with the flag set, and so is an unknown type.
    EXPECT_EQ(image_null_object("", false), "null.gif");
    EXPECT_EQ(image_null_object("", true), "null.swf");
    EXPECT_EQ(image_null_object("/x.png", true), "/x.png");
    EXPECT_EQ(image_null_object("/x.thing", false), "/x.thing");
    // A page is refused here, unlike in null_object_for, which keeps a page even in place of an
    // image.
    EXPECT_EQ(image_null_object("/x.html", false), "null.gif");
    EXPECT_EQ(image_null_object("/x.txt", true), "null.swf");
}

}  // namespace
}  // namespace kelp
