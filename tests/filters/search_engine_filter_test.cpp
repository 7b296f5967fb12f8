// The Search Engine Filter: its settings (a new filter's scope, "delete_ads", the form), the
// choice of the engine by the host, and each engine's result pages in, pages out, cut at
// every byte: redirect links made direct, the first engine's counting switched off, and
// with delete ads the sponsored elements removed up to their own end tags.
#include "filters/search_engine_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

// Each address fits one of the include patterns of a new filter and also the host of one engine;
// both are needed before a page gets an instance.
constexpr const char* kFirstPage = "http://www.google.test/search?q=kelp";
constexpr const char* kSecondPage = "http://search.yahoo.test/search?p=kelp";
constexpr const char* kThirdPage = "http://search.msn.test/results.aspx?q=kelp";

// Sets single keys on a new filter rather than loading a section, so the filter stays enabled and
// keeps its default scope of the three engines. Logging has to be set either way, because a new
// filter starts with it on.
std::unique_ptr<Filter> search_filter(bool delete_ads, bool logging = false) {
    std::unique_ptr<Filter> filter = SearchEngineFilter::create();
    filter->set("name", "Engines");
    filter->set("logging", logging ? "true" : "false");
    filter->set("delete_ads", delete_ads ? "true" : "false");
    return filter;
}

TEST(SearchEngineFilter, KeepsItsSettings) {
    std::unique_ptr<Filter> filter = SearchEngineFilter::create();
    // A new filter is not empty: it is enabled, it logs, and it has an include line for each
    // engine, with delete_ads written last.
    EXPECT_EQ(test::written_settings(*filter),
              "name = \r\nenabled = true\r\nlogging = true\r\ntime = \r\nusers = \r\nexclude_users = \r\n"
              "include = *google.*/search\r\ninclude = *search.yahoo.*/search\r\n"
              "include = *search.msn.*/results.aspx\r\ndelete_ads = false\r\n");
    EXPECT_FALSE(dynamic_cast<SearchEngineFilter&>(*filter).delete_ads());

    // Neither the case of the key nor that of the value matters: Delete_Ads = YES is read as true
    // and written back as delete_ads = true.
    test::load_section_text(*filter, "name = Engines\r\nenabled = true\r\ninclude = *\r\nDelete_Ads = YES\r\n");
    EXPECT_TRUE(dynamic_cast<SearchEngineFilter&>(*filter).delete_ads());
    const std::string written = test::written_settings(*filter);
    EXPECT_TRUE(written.ends_with("include = *\r\ndelete_ads = true\r\n")) << written;
    EXPECT_EQ(test::written_settings(*filter->clone()), written);
    EXPECT_FALSE(filter->set("words", "x"));
    // The result tells whether the key is known, not whether the value could be read. The flag was
    // true before this call, so the false below comes from the bad value.
    EXPECT_TRUE(filter->set("delete_ads", "maybe"));
    EXPECT_FALSE(dynamic_cast<SearchEngineFilter&>(*filter).delete_ads()) << "an unreadable value is false";

    // The bad value above cleared the flag, so it is set again for the form to show a checked box.
    filter->set("delete_ads", "true");
    const std::string form = filter->settings_form();
    EXPECT_LT(form.find("name=\"exclude_list\""), form.find("name=\"delete_ads\"")) << "the common form first";
    EXPECT_NE(form.find("Strip &quot;sponsored links&quot;"), std::string::npos) << form;
    EXPECT_NE(form.find("value=\"true\" checked"), std::string::npos) << form;
    EXPECT_TRUE(form.ends_with("<br>\r\n")) << form;
    filter->reset();
    EXPECT_FALSE(dynamic_cast<SearchEngineFilter&>(*filter).delete_ads());
    // After the reset no box in the whole form may be checked.
    EXPECT_EQ(filter->settings_form().find(" checked"), std::string::npos);
}

TEST(SearchEngineFilter, ActsOnlyOnTheEnginesPagesInItsScope) {
    struct Case {
        const char* url;
        bool instance;
    };
    const Case cases[] = {
        {kFirstPage, true},
        {"http://google.test/search", true},
        {kSecondPage, true},
        {kThirdPage, true},
        {"http://www.google.test/images", false},   // out of the new filter's scope
        {"http://www.example.com/search", false},
        {"http://images.google.test/", false},
    };
    const std::unique_ptr<Filter> filter = SearchEngineFilter::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        test::FakeRequestContext context(c.url);
        EXPECT_EQ(filter->create_html_instance(context) != nullptr, c.instance);
    }
    // In scope, but none of the engines' hosts.
    filter->set("include", "*");
    test::FakeRequestContext elsewhere("http://www.example.com/search?q=x");
    EXPECT_EQ(filter->create_html_instance(elsewhere), nullptr);

    SearchEngineId engine{};
    // The host is written to the second argument's engine only as far as the result says so, hence
    // the ASSERT before the value is compared. This host contains the names of two engines, and
    // the first one wins.
    ASSERT_TRUE(search_engine_of("www.google.yahoo.test", engine));
    EXPECT_EQ(engine, SearchEngineId::first) << "the engines are tried in order";
    ASSERT_TRUE(search_engine_of("search.msn.test", engine));
    EXPECT_EQ(engine, SearchEngineId::third);
    // The name alone is not enough for the third engine; the host with "search." in front was
    // accepted just above.
    EXPECT_FALSE(search_engine_of("msn.test", engine));
}

struct PageCase {
    const char* what;
    const char* url;
    bool delete_ads;
    std::string page;
    std::string expected;
};

// The filter is made anew for each case because delete_ads differs between them, and the context
// carries the address that selects the engine.
void expect_pages(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto filter = search_filter(c.delete_ads);
        test::FakeRequestContext context(c.url);
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.page, c.expected)) << c.page;
    }
}

TEST(SearchEngineFilter, SwitchesTheFirstEnginesClickCountingOff) {
    // The handler has to contain "clk(" without a blank, so "return clk (this)" stays. In the
    // script, "return true;" goes right behind the opening brace of the definition: "{var i=new
    // Image();}" becomes "{return true;var i=new Image();}", and the rest of the body is never
    // reached. A mention such as window.clk=0 is no definition, and a script without one leaves
    // the change open for a later script.
    expect_pages({
        {"result links lose the counting handler, tables keep their height", kFirstPage, false,
         "<table height=10 width=\"25%\" align=right><tr><td>"
         "<a href=\"http://r.test/1\" onmousedown=\"return clk(this,'res',1)\">r</a>"
         "<a href=x onmousedown=\"return other(this)\">o</a>"
         "<a onmousedown=\"return clk (this)\">s</a></td></tr></table>",
         "<table height=10 width=\"25%\" align=right><tr><td>"
         "<a href=\"http://r.test/1\" >r</a>"
         "<a href=x onmousedown=\"return other(this)\">o</a>"
         "<a onmousedown=\"return clk (this)\">s</a></td></tr></table>"},
        {"the counting function returns at once, at its first definition only", kFirstPage, false,
         "<script>window.clk=0;function clk(a,b) {var i=new Image();}\nfunction clk(c){}</script>"
         "<p>function clk(x){}</p>",
         "<script>window.clk=0;function clk(a,b) {return true;var i=new Image();}\nfunction clk(c){}</script>"
         "<p>function clk(x){}</p>"},
        {"a second script is changed too", kFirstPage, false,
         "<script src=a.js></script><script>function clk(e){}</script>",
         "<script src=a.js></script><script>function clk(e){return true;}</script>"},
        {"without a brace nothing changes", kFirstPage, false, "<script>function clk(a)</script>",
         "<script>function clk(a)</script>"},
        {"the other engines' pages keep the first engine's handlers", kSecondPage, true,
         "<a onmousedown=\"return clk(this)\">r</a><script>function clk(a){}</script>",
         "<a onmousedown=\"return clk(this)\">r</a><script>function clk(a){}</script>"},
    });
}

TEST(SearchEngineFilter, RemovesTheFirstEnginesSponsoredLinks) {
    // Tables are not counted: the removal stops at the first </table>, so "after nested" and the
    // outer end tags remain. Cells are counted: the sponsored one is depth 1, the nested one 2,
    // and the second </td> ends the removal before "after". Both width 25% and align right must be
    // on the table tag itself. Of a paragraph of class e the start tag goes and the </p> stays. A
    // self-closed sponsored tag has no content, so the text behind it passes.
    expect_pages({
        {"a sponsored table ends its removal at a nested table's end tag", kFirstPage, true,
         "a<table width=\"25%\" align=\"right\" height=5><tr><td>ad<table><tr><td>in</td></tr></table>"
         "after nested</td></tr></table>b",
         "aafter nested</td></tr></table>b"},
        {"other tables lose their height only", kFirstPage, true,
         "<table height=3 width=100%><tr><td width=\"25%\" align=right>x</td></tr></table>"
         "<table width=\"25%\" align=left HEIGHT='1'></table>",
         "<table width=100%><tr><td width=\"25%\" align=right>x</td></tr></table>"
         "<table width=\"25%\" align=left ></table>"},
        {"paragraph tags of the class e go, their content stays", kFirstPage, true,
         "<p class=e>text</p><p class=\"e\"/><p class=f>kept</p>", "text</p><p class=f>kept</p>"},
        {"a sponsored cell with nested cells", kFirstPage, true,
         "<tr><td onmouseover=\"return ss('go to www.ad.test')\">ad<td>nested</td>x</td>after</tr>",
         "<tr>after</tr>"},
        {"a sponsored link and a self-closed one", kFirstPage, true,
         "<a href=x onmouseover=\"ss('go to y')\">ad <b>b</b></a>|<div onmouseover=\"ss('go to z')\"/>|",
         "||"},
        {"without delete ads nothing is removed", kFirstPage, false,
         "<p class=e>t</p><td onmouseover=\"ss('go to y')\">ad</td>",
         "<p class=e>t</p><td onmouseover=\"ss('go to y')\">ad</td>"},
    });
}

TEST(SearchEngineFilter, MakesTheSecondEnginesLinksDirect) {
    expect_pages({
        {"a result title with an encoded target", kSecondPage, false,
         "<a class=yschttl href=\"http://rds.yahoo.com/_ylt=A0;_ylu=X3/SIG=1/EXP=2/**"
         "http%3a//www.example.com/page%3fid=1%26x=%22q%22\">t</a>",
         "<a class=yschttl href='http://www.example.com/page?id=1&x=\"q\"'>t</a>"},
        {"a link to a new window, encoded in upper case", kSecondPage, false,
         "<a target=_blank href='http://rds.yahoo.com/S=2;_ylt=1/**http%3A//b.test/x'>t</a>",
         "<a target=_blank href=\"http://b.test/x\">t</a>"},
        {"a plain target behind the redirect host", kSecondPage, false,
         "<a class=yschttl href=\"http://rds.yahoo.com/;_ylt=1/**http://c.test/%41\">t</a>",
         "<a class=yschttl href=\"http://c.test/A\">t</a>"},
        {"other links stay", kSecondPage, false,
         "<a class=other href=\"http://rds.yahoo.com/;_ylt=1/**http%3a//d.test/\">1</a>"
         "<a class=yschttl href=\"http://rds.yahoo.com/;_ylt=1/SIG=1\">2</a>"
         "<a class=yschttl href=\"http://rds.yahoo.com/_ylt=1/**http%3a//e.test/\">3</a>"
         "<a class=yschttl href=\"http://elsewhere.test/;_ylt=1/**http%3a//f.test/\">4</a>",
         "<a class=other href=\"http://rds.yahoo.com/;_ylt=1/**http%3a//d.test/\">1</a>"
         "<a class=yschttl href=\"http://rds.yahoo.com/;_ylt=1/SIG=1\">2</a>"
         "<a class=yschttl href=\"http://rds.yahoo.com/_ylt=1/**http%3a//e.test/\">3</a>"
         "<a class=yschttl href=\"http://elsewhere.test/;_ylt=1/**http%3a//f.test/\">4</a>"},
        {"sponsored blocks go up to their own end tag", kSecondPage, true,
         "a<div class=yschspns><div>in<div>deeper</div></div>still</div>b<div id=yschsec>x</div>c<div>d</div>",
         "abc<div>d</div>"},
        {"a sponsored block inside another starts the count anew", kSecondPage, true,
         "<div class=yschspns><div><div id=yschsec>x</div>y</div>z", "y</div>z"},
        {"without delete ads the blocks stay", kSecondPage, false, "<div class=yschspns>ad</div>",
         "<div class=yschspns>ad</div>"},
    });
}

TEST(SearchEngineFilter, MakesTheThirdEnginesLinksDirect) {
    expect_pages({
        {"the target with its query, cut before the first &amp;&amp;", kThirdPage, false,
         "<a href=\"http://g.msn.com/0US!s5/3?http://www.example.com/p?a=1&amp;b=2&amp;&amp;z=3&amp;&amp;y\">t</a>",
         "<a href=\"http://www.example.com/p?a=1&amp;b=2\">t</a>"},
        {"cut before &&", kThirdPage, false, "<a href='http://g.msn.com/x?http://b.test/&&1'>t</a>",
         "<a href=\"http://b.test/\">t</a>"},
        {"links without an end of the target or without a target stay", kThirdPage, false,
         "<a href=\"http://g.msn.com/x?http://b.test/&amp;c\">1</a><a href=\"http://g.msn.com/x&&\">2</a>"
         "<a href=\"http://other.test/?http://b.test/&&\">3</a>",
         "<a href=\"http://g.msn.com/x?http://b.test/&amp;c\">1</a><a href=\"http://g.msn.com/x&&\">2</a>"
         "<a href=\"http://other.test/?http://b.test/&&\">3</a>"},
        {"an ad block with nested divs goes up to its own end tag", kThirdPage, true,
         "a<div id=ads_top><div>x<div/></div>y</div>b<div id=\"main\">c</div>",
         "ab<div id=\"main\">c</div>"},
    });
}

TEST(SearchEngineFilter, LogsWhatItChanged) {
    test::CrunchLogFile log;
    // Both switches are on, since the page is meant to produce a handler change, a deletion and a
    // script change.
    const auto filter = search_filter(true, true);
    test::FakeRequestContext context(kFirstPage);
    // The filtered page is not looked at here; the call is made for its log entries.
    test::page_through(*filter, context,
                       "<a href=r onmousedown=\"return clk(this)\">r</a>"
                       "<table width=\"25%\" align=right><tr><td>ad</td></tr></table>"
                       "<script>function clk(a){var x = 'a long text that goes beyond the part that is logged';}"
                       "</script>");
    const std::string text = log.text();
    EXPECT_NE(text.find("changed         = <a href=r onmousedown=\"return clk(this)\">\r\n"
                        "to              = <a href=r >\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("deleted         = <table width=\"25%\" align=right>\r\n\r\n"), std::string::npos) << text;
    // Both lines show the first 60 characters and then "...". The inserted "return true;" is 12
    // characters long, so the second line breaks off 12 characters earlier in the original text.
    EXPECT_NE(text.find("changed         = function clk(a){var x = 'a long text that goes beyond the pa...\r\n"
                        "to              = function clk(a){return true;var x = 'a long text that goes b...\r\n"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kelp
