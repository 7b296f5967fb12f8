// The Blacklist: in scope it blocks or redirects every request at once, out of scope it
// makes no instance; its action is read from the file and from the editor's form and
// written back as one line.
#include "filters/blacklist.h"

#include <gtest/gtest.h>

#include <string>

#include "filtering/chains/http_filter_chain.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/http/http_request.h"
#include "foundation/streams/memory_stream.h"
#include "support/fake_request_context.h"
#include "support/recording_block_list.h"

namespace kelp {
namespace {

// Reads the section through the filter's own loader, so a test sees the defaults that apply to
// keys left out of the text.
BlacklistFilter loaded(const std::string& section) {
    BlacklistFilter filter;
    MemoryStream stream(section);
    filter.load_section(stream);
    return filter;
}

// What the filter's request instance does to a GET of the URL: the chain's action and
// redirect URL, as the request handler reads them.
struct Outcome {
    // Tells a filter that made no instance from one whose instance did nothing; the action is none
    // in both cases.
    bool made = false;
    ChainAction action = ChainAction::none;
    std::string redirect;
};

Outcome request_through(const Filter& filter, std::string_view url) {
    test::FakeRequestContext context(url);
    HttpRequest request;
    // The URL is set in two places because the instance is made from the context, while the chain
    // processes the request.
    request.url() = Url(url);
    HttpRequestFilterChain chain;
    std::unique_ptr<HttpRequestFilterInstance> instance = filter.create_request_instance(context);
    Outcome outcome;
    // This must be noted before the move below, which leaves the pointer null.
    outcome.made = instance != nullptr;
    chain.append(std::move(instance));
    chain.process(request);
    outcome.action = chain.action();
    outcome.redirect = chain.redirect_url();
    return outcome;
}

TEST(Blacklist, BlocksInItsScopeOnly) {
    // The recorder has to exist before the request runs, or the block would not be in its entries.
    test::RecordingBlockList blocks;
    const std::string section = "name = Ads\r\nenabled = true\r\ninclude = ads.example.com\r\n";
    const BlacklistFilter filter = loaded(section);
    const Outcome blocked = request_through(filter, "http://www.ads.example.com/banner.gif");
    EXPECT_EQ(blocked.action, ChainAction::blocked);
    // ASSERT guards the indexing below, which would read past the end of an empty list. The count
    // of one also shows that a single request is recorded once.
    ASSERT_EQ(blocks.entries().size(), 1u);
    EXPECT_EQ(blocks.entries()[0].record.filter_name, "Ads");
    EXPECT_TRUE(blocks.entries()[0].record.exact_path);
    EXPECT_FALSE(request_through(filter, "http://www.example.com/banner.gif").made);

    // Without an include line nothing is in scope; a new Blacklist blocks everything.
    EXPECT_FALSE(request_through(loaded("name = Ads\r\nenabled = true\r\n"), "http://www.example.com/").made);
    EXPECT_EQ(request_through(BlacklistFilter(), "http://www.example.com/").action, ChainAction::blocked);
}

TEST(Blacklist, RedirectsToTheActionsUrlOrToTheNullObjectOfTheRequest) {
    test::RecordingBlockList blocks;
    struct Case {
        const char* action;
        const char* url;
        const char* target;
    } cases[] = {
        {"redirect", "http://ads.example.com/banner.gif", "null.gif"},
        {"redirect", "http://ads.example.com/page.html", "null.html"},
        {"Redirect : http://x/page.html", "http://ads.example.com/page.html", "http://x/page.html"},
        {"redirect:http://x/page.txt", "http://ads.example.com/banner.gif", "null.gif"},
    };
    for (const Case& c : cases) {
        const BlacklistFilter filter = loaded("include = *\r\naction = " + std::string(c.action) + "\r\n");
        const Outcome outcome = request_through(filter, c.url);
        EXPECT_EQ(outcome.action, ChainAction::redirected) << c.action;
        EXPECT_EQ(outcome.redirect, c.target) << c.action << " for " << c.url;
    }
}

TEST(Blacklist, ActionLinesAndTheEditorForm) {
    const BlacklistFilter filter =
        loaded("name = Ads\r\naction = redirect\r\nredirect_to = http://x/why.html\r\ninclude = *\r\n");
    // The section gave the target on a redirect_to line of its own, and loading joined it with the
    // action into one value.
    EXPECT_EQ(filter.action(), BlockAction(BlockKind::redirect, "http://x/why.html"));
    MemoryStream out;
    filter.write_settings(out);
    EXPECT_NE(out.text().find("\r\naction = redirect:http://x/why.html\r\n"), std::string::npos)
        << out.text();
    // The separate key is only read. Writing it next to the joined action line would state the
    // target twice.
    EXPECT_EQ(out.text().find("redirect_to"), std::string::npos);
    EXPECT_EQ(loaded("action = disconnect:http://x/\r\n").action(),
              BlockAction(BlockKind::disconnect, "http://x/"));
    // Plain blocking equals a default-constructed action, the one a new filter starts with.
    EXPECT_EQ(loaded("action = block\r\n").action(), BlockAction());

    // The form shows the action; its fields, applied as the editor applies them, set it.
    const std::string form = filter.settings_form();
    EXPECT_NE(form.find("Block mode:"), std::string::npos);
    EXPECT_NE(form.find("type=\"radio\" value=\"redirect\" checked>"), std::string::npos) << form;
    EXPECT_NE(form.find("name=\"redirect_to\" value=\"http://x/why.html\""), std::string::npos) << form;

    FilterManager manager;
    // The type has to be registered first, because add_filter() finds the create function by the
    // type name.
    manager.add_type(BlacklistFilter::kTypeName, BlacklistFilter::create);
    // Held to the end of the test, so the lock also covers the use of the filter pointer that
    // find_filter() returns.
    ScopedLock hold(manager.lock());
    ASSERT_NE(manager.add_filter(BlacklistFilter::kTypeName, "Ads"), nullptr);
    ParameterList fields;
    // The name tells apply_form() which filter the other fields belong to, so it has to equal the
    // name given to add_filter().
    fields.set("name", "Ads");
    fields.set("enabled", "true");
    fields.set("include_list", "ads.example.com\r\n");
    fields.set("action", "redirect");
    fields.set("redirect_to", "http://x/page.html");
    ASSERT_TRUE(manager.apply_form(fields));
    // The manager hands out the base type, and the action can be read only through the derived
    // one. The cast gives null for a missing filter as well as for one of another type.
    const auto* edited = dynamic_cast<const BlacklistFilter*>(manager.find_filter("Ads"));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->action(), BlockAction(BlockKind::redirect, "http://x/page.html"));
    EXPECT_TRUE(edited->enabled());
    EXPECT_FALSE(edited->logging()) << "an unchecked box is not sent";
}

}  // namespace
}  // namespace kelp
