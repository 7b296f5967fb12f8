// The Popup Filter: its settings and form, the script it puts in (where, and what it holds
// for each setting), the rewriting of handler scripts, and pages in, pages out cut at every
// byte: which tags get their handlers rewritten, which keep them, and a page that an earlier
// filter of the chain gave its popup block is left alone.
#include "filters/popup_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filtering/chains/html_filter_chain.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

// Sets the filter up by key, as a settings section would, but without loading one: loading resets
// the filter first and so would lose the defaults of a new filter, such as its "include = *".
std::unique_ptr<Filter> popup_filter(std::string_view name = "Popups", bool fix_popups = true,
                                     bool logging = false) {
    std::unique_ptr<Filter> filter = PopupFilter::create();
    filter->set("name", name);
    filter->set("logging", logging ? "true" : "false");
    filter->set("fix_popups", fix_popups ? "true" : "false");
    return filter;
}

TEST(PopupFilter, KeepsItsSettings) {
    std::unique_ptr<Filter> filter = PopupFilter::create();
    EXPECT_TRUE(dynamic_cast<PopupFilter&>(*filter).fix_popups()) << "a new filter fixes the windows";
    EXPECT_TRUE(test::written_settings(*filter).ends_with("include = *\r\nfix_popups = true\r\n"))
        << test::written_settings(*filter);

    // The section has no fix_popups line. A new filter starts with true, but loading clears the
    // setting first, so a missing line means false and not the default.
    test::load_section_text(*filter, "name = Popups\r\nenabled = true\r\ninclude = *\r\n");
    EXPECT_FALSE(dynamic_cast<PopupFilter&>(*filter).fix_popups()) << "reset clears it";
    EXPECT_TRUE(filter->set("fix_popups", "On"));
    EXPECT_TRUE(dynamic_cast<PopupFilter&>(*filter).fix_popups());
    const std::string written = test::written_settings(*filter);
    EXPECT_EQ(test::written_settings(*filter->clone()), written);
    // The result of set tells whether the key is known, not whether the value made sense:
    // "perhaps" is accepted and stored as false, while the unknown key below is refused.
    EXPECT_TRUE(filter->set("fix_popups", "perhaps"));
    EXPECT_FALSE(dynamic_cast<PopupFilter&>(*filter).fix_popups()) << "an unreadable value is false";
    EXPECT_FALSE(filter->set("delete_ads", "true"));

    // Needed again because the unreadable value above left the setting false, and the form is to
    // show a checked box.
    filter->set("fix_popups", "true");
    const std::string form = filter->settings_form();
    EXPECT_LT(form.find("name=\"exclude_list\""), form.find("name=\"fix_popups\"")) << "the common form first";
    EXPECT_NE(form.find("Fix window attributes (resizable, menu, navbar, scrollbars)"), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"true\" checked"), std::string::npos) << form;
    EXPECT_TRUE(form.ends_with("<br>\r\n")) << form;

    test::FakeRequestContext context("http://www.example.com/news/a.html");
    EXPECT_NE(filter->create_html_instance(context), nullptr);
    // An exclude entry may name a host with the start of a path. The URL /news/a.html falls under
    // it, so the page that got an instance just before gets none now.
    filter->set("exclude", "www.example.com/news");
    EXPECT_EQ(filter->create_html_instance(context), nullptr);
}

TEST(PopupFilter, MakesItsScriptForEachSetting) {
    const std::string fixing = PopupHtmlInstance::make_script("Popups", true);
    EXPECT_TRUE(fixing.starts_with("\r\n<!-- Popups -->\r\n<script language=\"JavaScript\">\r\n<!--\r\n")) << fixing;
    EXPECT_TRUE(fixing.ends_with("//-->\n</script>\r\n\r\n")) << fixing;
    // The fixed text is 1225 characters with its three marks.
    EXPECT_EQ(fixing.size(), 1225 - 5 - 2 - 2 + 6 + 18 + 22);
    for (const char* part : {"window.onerror = dummy;", "window.open = open_no_popups;",
                             "window.do_open = open_with_features;", "window.do_modeless = modeless_with_features;",
                             "\",resizable=1,toolbar=1,menubar=1,scrollbars=1,location=1,status=1\"",
                             "\",resizable:1,scroll:1,status:1\"", "window.attachEvent = dummy;",
                             "name == \"_self\" || name == \"_top\" || name == \"_parent\""}) {
        SCOPED_TRACE(part);
        EXPECT_NE(fixing.find(part), std::string::npos);
    }
    // Rewritten handlers call window.do_open and window.do_modeless whatever the setting, so the
    // script must define both names either way. Without fixing they simply stand for the browser's
    // original functions.
    const std::string plain = PopupHtmlInstance::make_script("Popups", false);
    EXPECT_NE(plain.find("window.do_open = window.open_original;"), std::string::npos);
    EXPECT_NE(plain.find("window.do_modeless = window.modeless_original;"), std::string::npos);

    // The name is cut to 50 characters and cannot end its comment.
    const std::string named = PopupHtmlInstance::make_script("x-->" + std::string(60, 'n'), true);
    // The cut comes before the escaping. Of the 64 characters the first 50 stay, "x-->" and 46
    // times n, and only then does ">" become "&gt;". Escaped first, the start would take 7
    // characters and leave room for just 43.
    EXPECT_TRUE(named.starts_with("\r\n<!-- x--&gt;" + std::string(46, 'n') + " -->\r\n")) << named;
}

TEST(PopupFilter, RewritesTheCallsOfHandlerScripts) {
    // Calls that open windows are renamed; other calls are wrapped as (wo_on(),wo_off(call)). The
    // comma makes wo_on run first, then the call as the argument of wo_off, and the whole has the
    // value that wo_off returns, so it can stand after "return". One wrap goes around the
    // outermost call: a(b(1),c(2)) gets a single pair. Methods of other objects, such as
    // document.forms[0].submit(), and constructors after "new" are left as they are.
    struct Case {
        const char* script;
        const char* rewritten;  // "" when nothing changes
    };
    // Strings are skipped, with their escaped quotes, so the parenthesis inside 'it\'s (' is not
    // counted. Entities are not decoded: in go(&quot;it's&quot;) the lone apostrophe opens a
    // string that never ends, so the wrap cannot be closed and nothing changes. A rename needs no
    // closing and therefore stays even when the script breaks off after it.
    const Case cases[] = {
        {"window.open('p.html','w')", "window.do_open('p.html','w')"},
        {"open(u); return false", "window.do_open(u); return false"},
        {"self.open (u)", "window.do_open (u)"},
        {"showModelessDialog('d.html')", "window.do_modeless('d.html')"},
        {"window.showModelessDialog('d.html', 1)", "window.do_modeless('d.html', 1)"},
        {"doIt(1)", "(wo_on(),wo_off(doIt(1)))"},
        {"a(b(1),c(2)); return false", "(wo_on(),wo_off(a(b(1),c(2)))); return false"},
        {"x.y = 1; go(x.open(2))", "x.y = 1; (wo_on(),wo_off(go(x.open(2))))"},
        {"alert('it\\'s (')", "(wo_on(),wo_off(alert('it\\'s (')))"},
        {"javascript:window.open('a.html')", "javascript:window.do_open('a.html')"},
        {"JavaScript:doIt()", "JavaScript:(wo_on(),wo_off(doIt()))"},
        {"document.forms[0].submit()", ""},
        {"x = y; return true", ""},
        {"new Image(); go()", "new Image(); (wo_on(),wo_off(go()))"},
        {"window.opener", ""},
        {"javascript:", ""},
        // A string that the script ends inside stops the walk; what was replaced stays, but
        // a wrap that could not be closed.
        {"window.open('a'); go('unended", "window.do_open('a'); go('unended"},
        {"go(&quot;it's&quot;)", ""},
        {"go(1); go(2", "(wo_on(),wo_off(go(1))); go(2"},
        {"window.open(u, 'it''s", "window.do_open(u, 'it''s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = c.script;
        // The function changes the script in place and returns whether it did. An empty second
        // column stands for both a false result and an untouched text.
        EXPECT_EQ(rewrite_window_calls(script), *c.rewritten != '\0');
        EXPECT_EQ(script, *c.rewritten ? c.rewritten : c.script);
    }
}

TEST(PopupFilter, PutsItsScriptBeforeTheFirstScriptOrBody) {
    const auto filter = popup_filter();
    // The expected pages are built with the same function the filter uses, so this test is about
    // the place of the script; its content is checked on its own above.
    const std::string script = PopupHtmlInstance::make_script("Popups", true);
    test::FakeRequestContext context;
    // The script goes in once. The tag it is put in front of passes as it is, so the BODY in the
    // second row keeps its onunload, while a body tag that comes after the insertion loses the
    // attribute and leaves "<body >" with its space. Rewriting handlers does not depend on the
    // insertion, as the third row shows.
    struct Case {
        const char* what;
        std::string page;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a script in the head", "<html><head><title>t</title><script src=a.js></script></head>"
                                 "<body onunload=\"bye()\">x</body></html>",
         "<html><head><title>t</title>" + script + "<script src=a.js></script></head><body >x</body></html>"},
        {"no script", "<html><head><title>t</title></head><BODY onunload=\"bye()\">x<body onunload=\"b()\"></html>",
         "<html><head><title>t</title></head>" + script + "<BODY onunload=\"bye()\">x<body ></html>"},
        {"neither script nor body: only the handlers change", "<p>x<span onclick=\"go()\">s</span>",
         "<p>x<span onclick=\"(wo_on(),wo_off(go()))\">s</span>"},
        {"end tags do not count", "</script></body><body>", "</script></body>" + script + "<body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.page, c.expected)) << c.page;
    }
}

TEST(PopupFilter, RewritesTheHandlersOfClickableTags) {
    // The tag has to be of a kind that is handled: a, input, button, img, form, span and the like,
    // but not p or td. An input is left alone without a type or with type text or password. That
    // comparison heeds case, so TEXT counts as another type and its handler is rewritten.
    struct Case {
        std::string tag;
        std::string expected;
    };
    // A tag with nothing to change comes out as it went in. A changed attribute is put back in
    // double quotes, as with href='javascript:doIt(1)', unless its value holds double quotes
    // itself; go("x") therefore stays in single ones.
    const std::vector<Case> cases = {
        {"<a href=\"x.html\" onclick=\"window.open('p.html','w')\">",
         "<a href=\"x.html\" onclick=\"window.do_open('p.html','w')\">"},
        {"<a href='javascript:doIt(1)'>", "<a href=\"javascript:(wo_on(),wo_off(doIt(1)))\">"},
        {"<a href=\"#\" onclick=\"go()\">", "<a href=\"#\" onclick=\"(wo_on(),wo_off(go()))\">"},
        {"<a href=\"JavaScript:;\" onclick=\"go()\">", "<a href=\"JavaScript:;\" onclick=\"(wo_on(),wo_off(go()))\">"},
        {"<a onclick='go(\"x\")'>", "<a onclick='(wo_on(),wo_off(go(\"x\")))'>"},
        {"<a href=\"a.html\">", "<a href=\"a.html\">"},
        {"<input type=text onclick=\"go()\">", "<input type=text onclick=\"go()\">"},
        {"<input type=password onclick=\"go()\">", "<input type=password onclick=\"go()\">"},
        {"<input onclick=\"go()\">", "<input onclick=\"go()\">"},
        {"<input type=submit onclick=\"go()\">", "<input type=submit onclick=\"(wo_on(),wo_off(go()))\">"},
        {"<input type=TEXT onclick=\"go()\">", "<input type=TEXT onclick=\"(wo_on(),wo_off(go()))\">"},
        {"<button onclick=\"showModelessDialog('d')\">", "<button onclick=\"window.do_modeless('d')\">"},
        {"<IMG onclick=\"go()\"/>", "<IMG onclick=\"(wo_on(),wo_off(go()))\">"},
        {"<p onclick=\"go()\">", "<p onclick=\"go()\">"},
        {"<td onmouseover=\"go()\">", "<td onmouseover=\"go()\">"},
        {"<form action=x onsubmit=\"return check(this)\">",
         "<form action=x onsubmit=\"return (wo_on(),wo_off(check(this)))\">"},
        {"<div onclick=\"\">", "<div onclick=\"\">"},
    };
    const auto filter = popup_filter();
    test::FakeRequestContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // After the insertion as before it.
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.tag + "x", c.expected + "x"));
        const std::string script = PopupHtmlInstance::make_script("Popups", true);
        // The body tag in front makes the filter put its script in first, so the tag under test is
        // met in the state after the insertion. The run before it has neither script nor body and
        // covers the state before.
        EXPECT_EQ(test::page_through(*filter, context, "<body>" + c.tag), script + "<body>" + c.expected);
    }
}

TEST(PopupFilter, LogsWhatItChanged) {
    test::CrunchLogFile log;
    // The third argument turns logging on, which the helper leaves off for the other tests.
    const auto filter = popup_filter("Popups", true, true);
    test::FakeRequestContext context;
    test::page_through(*filter, context, "<body><a href=a.html>x</a><span onclick=\"go()\">y</span>");
    const std::string text = log.text();
    EXPECT_NE(text.find("comment         = Inserted popup fixing code\r\n\r\n"), std::string::npos) << text;
    // The tag is logged as a pair, before and after, under labels padded to one width; the spaces
    // are part of what is compared.
    EXPECT_NE(text.find("changed         = <span onclick=\"go()\">\r\n"
                        "to              = <span onclick=\"(wo_on(),wo_off(go()))\">\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("a.html"), std::string::npos) << "an unchanged tag is not logged";
}

// Hands the tokens of a list, then ends.
class TokenList : public TokenSource {
public:
    explicit TokenList(std::vector<HtmlTokenPtr> tokens) : tokens_(std::move(tokens)) {}
    bool get_token(HtmlTokenPtr& out) override {
        if (next_ == tokens_.size()) return false;
        // The token is moved out, so a list can be walked only once. A second walk needs a new
        // TokenList with tokens of its own.
        out = std::move(tokens_[next_++]);
        return true;
    }

private:
    std::vector<HtmlTokenPtr> tokens_;
    std::size_t next_ = 0;
};

TEST(PopupFilter, LeavesAPageAloneAfterAnEarlierPopupBlock) {
    // The earlier filter, of the name whose block is known, and this one after it in the chain.
    const auto earlier = popup_filter("Vuduz Evudur");
    const auto later = popup_filter("Later");
    test::FakeRequestContext context;
    const std::string page = "<head><script>x</script></head><body onunload=\"b()\"><a onclick=\"go()\">l</a>";
    const std::string once = test::page_through(*earlier, context, page);
    // Makes sure that the earlier filter did change the page. If it had not, the comparison below
    // would pass without showing anything.
    EXPECT_NE(once, page);
    HtmlFilterChain chain;
    // Filters work in the order they are appended, so the later one sees a page that already holds
    // the earlier one's block and rewritten handlers. Were it to act again, there would be a
    // second script and go() would be wrapped twice.
    chain.append(earlier->create_html_instance(context));
    chain.append(later->create_html_instance(context));
    EXPECT_EQ(test::page_through(chain, page), once) << "the later filter changed the page again";

    // A block that opens windows as asked is replaced by this filter's when it fixes them.
    std::vector<HtmlTokenPtr> tokens;
    // The block reaches the filter as one text token that begins with the known start, and
    // "wo_fix=false" in it says that it does not fix windows.
    tokens.push_back(std::make_unique<HtmlText>(std::string(kPopupBlockStart) + "var wo_fix=false;"));
    tokens.push_back(std::make_unique<HtmlText>("<a onclick=\"go()\">"));
    for (const bool fix : {true, false}) {
        SCOPED_TRACE(fix);
        std::vector<HtmlTokenPtr> copy;
        // Each round gives its tokens away to the source, so it works on copies made from their
        // text and leaves the originals for the next round.
        for (const auto& token : tokens) copy.push_back(std::make_unique<HtmlText>(token->to_string()));
        TokenList source(std::move(copy));
        const auto filter = popup_filter("Later", fix);
        HtmlFilterChain alone;
        alone.append(filter->create_html_instance(context));
        // The chain reads from this source during the loop below, so the source is declared where
        // it outlives that loop.
        alone.set_source(source);
        std::string out;
        HtmlTokenPtr token;
        // A filter may take a token out, in which case the call succeeds with an empty pointer.
        // Only a false result ends the page, so the pointer is tested separately.
        while (alone.get_token(token))
            if (token) out += token->to_string();
        // A fixing filter swaps the whole block for its own script. One that does not fix has
        // nothing better to offer and lets the block through. The link is the same in both rounds,
        // with its handler as it was.
        EXPECT_EQ(out, (fix ? PopupHtmlInstance::make_script("Later", true)
                            : std::string(kPopupBlockStart) + "var wo_fix=false;") +
                           "<a onclick=\"go()\">");
    }
}

}  // namespace
}  // namespace kelp
