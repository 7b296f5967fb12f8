// The Content Type Filter: requests and responses of listed types are blocked or sent to
// the null object of their kind; inside pages, images, scripts and Flash movies of listed
// types are pointed elsewhere or taken out, and nothing else of the page changes.
#include "filters/content_type_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/chains/http_filter_chain.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

// The given lines come last, so a case can add an exclude line to narrow the scope that include =
// * opens.
ContentTypeFilter loaded(const std::string& lines) {
    ContentTypeFilter filter;
    test::load_section_text(filter, "name = Types\r\nenabled = true\r\ninclude = *\r\n" + lines);
    return filter;
}

struct Outcome {
    bool made = false;
    ChainAction action = ChainAction::none;
    std::string redirect;
};

// Runs one instance through a chain of its own. A null instance is appended like any other and
// leaves the action at none, so a case need not tell "not made" from "made, but let it pass".
// Chain and Message are named by the caller; Instance follows from the argument.
template <typename Chain, typename Message, typename Instance>
Outcome through(std::unique_ptr<Instance> instance) {
    Outcome outcome;
    // Has to be noted before the move below, which leaves the pointer null.
    outcome.made = instance != nullptr;
    Chain chain;
    chain.append(std::move(instance));
    Message message;
    chain.process(message);
    outcome.action = chain.action();
    outcome.redirect = chain.redirect_url();
    return outcome;
}

TEST(ContentTypeFilter, ActsOnRequestsByTheirExtensionAndOnResponsesByTheirType) {
    test::RecordingBlockList blocks;
    struct Case {
        const char* what;
        const char* lines;
        const char* url;
        ContentType kind;         // what the URL's extension named, or the response said
        const char* mime;         // the response's MIME type as the handler keeps it
        const char* header;       // the response's Content-Type as sent
        ChainAction request;      // at the request stage
        ChainAction response;     // at the response stage
        const char* redirect;     // the target of a redirect at either
    } cases[] = {
        {"an image URL", "content_type = image/*\r\n", "http://x.org/a.gif", content_type::gif, "image/gif",
         "image/gif", ChainAction::blocked, ChainAction::blocked, ""},
        {"an image without extension", "content_type = image/*\r\n", "http://x.org/pic", content_type::png,
         "image/png", "image/png", ChainAction::none, ChainAction::blocked, ""},
        {"another image type", "content_type = image/gif\r\n", "http://x.org/a.jpg", content_type::jpeg,
         "image/jpeg", "image/jpeg", ChainAction::none, ChainAction::none, ""},
        {"a word for the group", "content_type = image\r\naction = redirect\r\n", "http://x.org/a.gif",
         content_type::gif, "image/gif", "image/gif", ChainAction::redirected, ChainAction::redirected,
         "null.gif"},
        {"a redirect to a page", "content_type = flash\r\naction = redirect:http://w.org/why.html\r\n",
         "http://x.org/m.swf", content_type::flash, "application/x-shockwave-flash",
         "application/x-shockwave-flash", ChainAction::redirected, ChainAction::redirected,
         "http://w.org/why.html"},
        // A type the handler has no kind for is matched by the server's own value.
        {"an unlisted kind", "content_type = application/x-msdownload\r\n", "http://x.org/get", content_type::any,
         "*/*", "Application/X-MSDownload; name=\"a\"", ChainAction::none, ChainAction::blocked, ""},
        {"no Content-Type", "content_type = text/plain\r\n", "http://x.org/get", content_type::any, "*/*", "",
         ChainAction::none, ChainAction::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentTypeFilter filter = loaded(c.lines);
        test::FakeRequestContext context(c.url);
        // Before the response the kind is the URL's.
        std::string mime;
        // Returns the kind and writes the MIME type that goes with it into its second argument;
        // both go into the context, as they would stand before a response is there.
        context.response_kind = guess_content_type(Url(c.url).path(), mime);
        context.mime = mime;
        const Outcome request = through<HttpRequestFilterChain, HttpRequest>(filter.create_request_instance(context));
        EXPECT_EQ(request.action, c.request);
        // The same context now takes on what the response said. This must come after the request
        // stage has run, or the request would be judged by the answer to it.
        context.response_kind = c.kind;
        context.mime = c.mime;
        context.response_type = c.header;
        const Outcome response =
            through<HttpResponseFilterChain, HttpResponse>(filter.create_response_instance(context));
        EXPECT_EQ(response.action, c.response);
        if (request.action == ChainAction::redirected) {
            EXPECT_EQ(request.redirect, c.redirect);
        }
        if (response.action == ChainAction::redirected) {
            EXPECT_EQ(response.redirect, c.redirect);
        }
    }
}

TEST(ContentTypeFilter, AnEmptyListOrAnotherSiteMakesNoInstance) {
    test::FakeRequestContext context("http://www.example.com/a.gif");
    // Whatever the action, a filter without a content_type line has nothing to act on, even for a
    // URL that ends in .gif.
    for (const char* action : {"disconnect", "redirect", "redirect:http://x/a.gif"}) {
        const ContentTypeFilter filter = loaded(std::string("action = ") + action + "\r\n");
        EXPECT_EQ(filter.create_request_instance(context), nullptr);
        EXPECT_EQ(filter.create_response_instance(context), nullptr);
        EXPECT_EQ(filter.create_html_instance(context), nullptr);
    }
    // Loaded without the helper, whose include = * would put every site in scope.
    ContentTypeFilter narrow;
    test::load_section_text(narrow, "include = example.org\r\ncontent_type = image/*\r\n");
    EXPECT_EQ(narrow.create_request_instance(context), nullptr);
    EXPECT_EQ(narrow.create_html_instance(context), nullptr);
    // Pages are in scope by their site: a page of a host under the included domain.
    test::FakeRequestContext page("http://news.example.org/index.html");
    // The page is not of a listed type itself. It gets an instance all the same, because the HTML
    // stage looks at what the page refers to.
    EXPECT_NE(narrow.create_html_instance(page), nullptr);
}

TEST(ContentTypeFilter, ChangesTheReferencesOfListedTypesInPages) {
    // Targets without a host, such as null.gif or empty.js, are written into pages with the
    // proxy's own address in front; otherwise the browser would look for them on the page's site.
    const std::string null_gif = "http://proxy.test:8080/null.gif";
    // The src gets a new value in double quotes and the rest of the tag stays as it was. The query
    // in a.gif?v=2 doesn't hide the extension. An exclude line is held against the host of the
    // image, not that of the page. A redirect target serves for an image if it is one: blank.png
    // is used, why.html gives way to null.gif. Without a replacement script just the start tag of
    // a script goes, so its text and end tag remain; VBScript and scripts without a src are left
    // alone.
    struct Case {
        const char* lines;
        std::string page;
        std::string expected;
    } cases[] = {
        // Images: by the group, or by the extension of the src.
        {"content_type = image/gif\r\n", "<p><img src=\"a.gif\" alt=x><img src=b.jpg></p>",
         "<p><img src=\"" + null_gif + "\" alt=x><img src=b.jpg></p>"},
        {"content_type = image/*\r\n", "<IMG SRC='/pics/b.jpg'>", "<IMG SRC=\"" + null_gif + "\">"},
        {"content_type = gif\r\n", "<img src=\"http://cdn.example.com/a.gif?v=2\">", "<img src=\"" + null_gif + "\">"},
        {"exclude = cdn.example.org\r\ncontent_type = gif\r\n", "<img src=http://cdn.example.org/a.gif>",
         "<img src=http://cdn.example.org/a.gif>"},
        {"content_type = image/gif\r\naction = redirect:http://w.org/blank.png\r\n", "<img src=a.gif>",
         "<img src=\"http://w.org/blank.png\">"},
        {"content_type = image/gif\r\naction = redirect:http://w.org/why.html\r\n", "<img src=a.gif>",
         "<img src=\"" + null_gif + "\">"},
        {"content_type = image/gif\r\n", "<img alt=none><img src>", "<img alt=none><img src>"},
        // Scripts: pointed to a replacement script, or their start tags go.
        {"content_type = js\r\naction = redirect:empty.js\r\n", "<script src=\"ad.js\"></script>",
         "<script src=\"http://proxy.test:8080/empty.js\"></script>"},
        {"content_type = js\r\n", "<script src=\"ad.js\">x</script><script src=b.js></script>", "x</script></script>"},
        {"content_type = js\r\n", "<script language=\"JavaScript1.2\" src=ad.js></script>", "</script>"},
        {"content_type = js\r\n", "<script language=vbscript src=ad.js></script>",
         "<script language=vbscript src=ad.js></script>"},
        {"content_type = js\r\n", "<script>var a;</script>", "<script>var a;</script>"},
        {"content_type = image/*\r\n", "<script src=ad.js></script>", "<script src=ad.js></script>"},
    };
    for (const Case& c : cases) {
        const ContentTypeFilter filter = loaded(c.lines);
        test::FakeRequestContext context("http://www.example.com/news/page.html");
        // There is no trace line for these cases, so the message names the settings and the page.
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected)) << c.lines << c.page;
    }
}

TEST(ContentTypeFilter, ReplacesOrRemovesFlashMovies) {
    // A movie is recognised by this classid: the same markup with clsid:0 passes untouched.
    const std::string object = "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\">";
    const std::string swf = "http://proxy.test:8080/empty.swf";
    std::string long_object = object + "<param name=movie value=m.swf>";
    // Each round adds three tokens, a start tag, a text and an end tag. Fifteen rounds make 45,
    // which puts the closing object tag beyond the 30 tokens that the filter looks ahead.
    for (int i = 0; i < 15; ++i) long_object += "<b>x</b>";
    long_object += "</object>";
    // With a replacement movie one reference is changed: the movie param, or the embed if no param
    // named movie in lower case is found. Without one, everything from the object tag to its end
    // tag goes. The filter must see that end tag first, so an object that is self-closed, too long
    // or cut off by the end of the page comes out as it went in. After a removal the next token is
    // still examined, as the image case shows.
    struct Case {
        const char* what;
        const char* lines;
        std::string page;
        std::string expected;
    } cases[] = {
        {"the movie param", "action = redirect:empty.swf\r\n",
         object + "<param name=movie value=\"m.swf\"><embed src=m.swf></object>",
         object + "<param name=movie value=\"" + swf + "\"><embed src=m.swf></object>"},
        {"the embed without a movie param", "action = redirect:empty.swf\r\n",
         object + "<param name=Movie value=m.swf><embed src=m.swf></object>",
         object + "<param name=Movie value=m.swf><embed src=\"" + swf + "\"></object>"},
        {"removed", "", "<p>" + object + "<param name=movie value=m.swf></object>after",
         "<p>after"},
        {"removed, the next image looked at too", "content_type = image/*\r\n",
         object + "<param name=movie value=m.swf></object><img src=a.gif>",
         "<img src=\"http://proxy.test:8080/null.gif\">"},
        {"a movie out of scope", "", object + "<param name=movie value=http://other.org/m.swf></object>",
         object + "<param name=movie value=http://other.org/m.swf></object>"},
        {"no object end in 30 tokens", "", long_object, long_object},
        {"not a Flash object", "", "<object classid=\"clsid:0\"><param name=movie value=m.swf></object>",
         "<object classid=\"clsid:0\"><param name=movie value=m.swf></object>"},
        {"self-closed", "", "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"/>x",
         "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"/>x"},
        {"the page ends first", "", object + "<param name=movie value=m.swf>",
         object + "<param name=movie value=m.swf>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentTypeFilter filter;
        // The scope is example.com here and not every site, so that the movie on other.org falls
        // outside it, while the relative m.swf counts as belonging to the page's own site.
        test::load_section_text(filter, "include = example.com\r\ncontent_type = flash\r\n" + std::string(c.lines));
        test::FakeRequestContext context("http://www.example.com/page.html");
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected));
    }
}

TEST(ContentTypeFilter, LogsWhatItChangedAndDeleted) {
    test::CrunchLogFile log;
    // Records are asked for with the logging line; the two types give one change and one deletion
    // in the same page.
    const ContentTypeFilter filter = loaded("logging = true\r\ncontent_type = image/gif\r\ncontent_type = js\r\n");
    test::FakeRequestContext context("http://www.example.com/page.html");
    EXPECT_EQ(test::page_through(filter, context, "<img src=a.gif><script src=a.js></script>"),
              "<img src=\"http://proxy.test:8080/null.gif\"></script>");
    const std::string records = log.text();
    // A change is logged with the tag before and after it, each as it stood in the page, quotes
    // included.
    EXPECT_NE(records.find("changed         = <img src=a.gif>\r\nto              = "
                           "<img src=\"http://proxy.test:8080/null.gif\">"),
              std::string::npos)
        << records;
    // The record names the start tag alone, since the end tag stays in the page.
    EXPECT_NE(records.find("deleted         = <script src=a.js>"), std::string::npos) << records;
}

TEST(ContentTypeFilter, SettingsLinesAndTheEditorForm) {
    // Three spellings of the key add to one list, and the redirect_to line completes the action
    // line before it.
    const ContentTypeFilter filter =
        loaded("action = redirect\r\nredirect_to = http://x/why.html\r\ncontent-type = image/gif\r\n"
               "content_type_list = js\r\ncontent_type = flash\r\n");
    const std::string written = test::written_settings(filter);
    // The short words js and flash are written as full MIME types, and the list comes out sorted:
    // image/gif was read first and is written last.
    EXPECT_NE(written.find("\r\naction = redirect:http://x/why.html\r\ncontent_type = application/x-javascript"
                           "\r\ncontent_type = application/x-shockwave-flash\r\ncontent_type = image/gif\r\n"),
              std::string::npos)
        << written;
    ContentTypeFilter again;
    test::load_section_text(again, written);
    // Reading the written lines and writing them again must give the same text, or a filters file
    // would change each time it is saved.
    EXPECT_EQ(test::written_settings(again), written);
    const std::string form = filter.settings_form();
    EXPECT_NE(form.find("Content-Type values"), std::string::npos);
    // The form shows the types in a single field, one to a line. Its name is one of the keys that
    // the settings lines accept.
    EXPECT_NE(form.find("name=\"content_type_list\""), std::string::npos) << form;
    EXPECT_NE(form.find("image/gif\r\n"), std::string::npos) << form;
    EXPECT_NE(form.find("Block mode:"), std::string::npos) << form;
    // A key that isn't one of the accepted spellings is refused with false.
    EXPECT_FALSE(ContentTypeFilter().set("types", "x"));
}

}  // namespace
}  // namespace kelp
