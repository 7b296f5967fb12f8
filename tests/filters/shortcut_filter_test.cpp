// The Shortcut Filter: "name: URL" lines, a scope that stays everywhere, and requests for a
// shortcut's host, whole URL or site redirected to its URL, never to the URL asked for.
#include "filters/shortcut_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/http/http_request.h"
#include "foundation/streams/memory_stream.h"
#include "support/fake_request_context.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

// The section may leave out the common keys; several tests below load nothing but shortcut lines.
ShortcutFilter loaded(const std::string& section) {
    ShortcutFilter filter;
    MemoryStream stream(section);
    filter.load_section(stream);
    return filter;
}

// Where the filter sends a GET of the URL; "" when it lets it pass.
std::string redirect_of(const Filter& filter, std::string_view url) {
    // The address is needed twice: the context is used to make the instance, and the request is
    // what the instance examines.
    test::FakeRequestContext context(url);
    HttpRequest request;
    request.url() = Url(url);
    const std::unique_ptr<HttpRequestFilterInstance> instance = filter.create_request_instance(context);
    // Keeps a filter that makes no instance apart from one that looks at the request and lets it
    // pass, which gives "".
    if (!instance) return "(no instance)";
    instance->process(request);
    return instance->action() == ChainAction::redirected ? instance->redirect_url() : "";
}

TEST(ShortcutFilter, SplitsNameAndUrl) {
    struct Case {
        const char* text;
        bool split;
        const char* name;
        const char* url;
    } cases[] = {
        {" Docs : intranet.example.test/manual/ ", true, "docs", "intranet.example.test/manual/"},
        {"mail: http://mail.example.test:8080/", true, "mail", "http://mail.example.test:8080/"},
        {"http://Old.Example/: http://new.example/", true, "http://old.example/", "http://new.example/"},
        {"https://a.example/x: b.example", true, "https://a.example/x", "b.example"},
        {"no colon at all", false, "", ""},
        {": http://x/", false, "", ""},
        {"name:   ", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string name;
        std::string url;
        EXPECT_EQ(split_shortcut(c.text, name, url), c.split) << c.text;
        if (c.split) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(url, c.url);
        }
    }
}

TEST(ShortcutFilter, KeysAndTheScopeThatStaysEverywhere) {
    // Both scope lines are ignored. DOCS and docs are the same name, and the later URL wins; the
    // line without a colon is dropped; shortcut_list adds to the earlier entries. The text comes
    // out ordered by name, so "a" stands first though it was read last.
    const ShortcutFilter filter = loaded(
        "name = S\r\nenabled = true\r\ninclude = only.example\r\nexclude = *\r\n"
        "shortcut = docs: first.example/\r\nshortcut = DOCS: intranet.example.test/manual/\r\n"
        "shortcut = broken\r\nshortcut_list = a: a.example\r\n");
    EXPECT_EQ(filter.shortcuts_text(), "a: a.example\r\ndocs: intranet.example.test/manual/\r\n");
    // The address is accepted although the section excluded everything.
    EXPECT_TRUE(filter.scope().applies_with_category(Url("http://anywhere.example/"), ""));
    MemoryStream out;
    filter.write_settings(out);
    EXPECT_NE(out.text().find("include = *\r\nshortcut = a: a.example\r\n"
                              "shortcut = docs: intranet.example.test/manual/\r\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(out.text().find("exclude = "), std::string::npos) << out.text();

    const std::string form = filter.settings_form();
    EXPECT_NE(form.find("name=\"shortcut_list\""), std::string::npos) << form;
    EXPECT_NE(form.find(">\r\na: a.example\r\ndocs: intranet.example.test/manual/\r\n</textarea><br>\r\n"),
              std::string::npos)
        << form;

    // Without shortcuts there is no instance.
    EXPECT_EQ(redirect_of(loaded("enabled = true\r\n"), "http://docs/"), "(no instance)");
}

TEST(ShortcutFilter, RedirectsHostsUrlsAndSites) {
    test::RecordingBlockList blocks;
    const ShortcutFilter filter = loaded(
        "shortcut = docs: intranet.example.test/manual/\r\n"
        "shortcut = http://www.example.com/old.html: http://www.example.com/new.html\r\n"
        "shortcut = http://site.example.com: http://other.example.com/\r\n"
        "shortcut = http://slash.example.com/: https://secure.example.com/\r\n"
        "shortcut = self: self/\r\n");
    struct Case {
        const char* url;
        const char* target;
    } cases[] = {
        {"http://docs/", "http://intranet.example.test/manual/"},
        {"http://docs", "http://intranet.example.test/manual/"},
        {"http://DOCS/x", "http://intranet.example.test/x"},
        {"http://docs/a/b.html", "http://intranet.example.test/a/b.html"},
        {"http://www.example.com/old.html", "http://www.example.com/new.html"},
        {"http://www.example.com/other.html", ""},
        {"http://site.example.com/any/page", "http://other.example.com/"},
        {"http://site.example.com:8080/any/page", ""},
        {"http://slash.example.com/x", "https://secure.example.com/"},
        // A shortcut to the URL asked for would loop.
        {"http://self/", ""},
        {"http://self/x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(redirect_of(filter, c.url), c.target) << c.url;
    EXPECT_FALSE(blocks.entries().empty()) << "redirects enter the block list";
}

}  // namespace
}  // namespace kelp
