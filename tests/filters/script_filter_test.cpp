// The Script Filter: its settings (keys and aliases, lines, form, reset), and pages in,
// pages out, cut at every byte: eaten elements with what they hold, links and click
// handlers turned into plain links and calls, handlers removed, hostile spellings of
// scripts, and what it logs.
#include "filters/script_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

using test::written_settings;

// The part of the written settings that comes before the three flags. The comparison below is
// exact, so the order of these keys matters, and so do the time, users and exclude_users lines,
// which are written even when they are empty.
constexpr const char* kCommonLines =
    "name = Scripts\r\nenabled = true\r\nlogging = false\r\ntime = \r\nusers = \r\nexclude_users = \r\n"
    "include = *\r\n";

// Loads a whole section instead of setting keys one by one. A flag that the text doesn't mention
// ends up false, although a new filter starts with all three on, so script_filter("") gives a
// filter that eats nothing. The flags must be complete lines, each with its own CRLF.
std::unique_ptr<Filter> script_filter(const std::string& flags, bool logging = false) {
    std::string lines = "name = Scripts\r\nenabled = true\r\ninclude = *\r\nlogging = ";
    // Finishes the "logging = " line begun above; its CRLF lets the flags start on a line of their
    // own.
    lines += logging ? "true\r\n" : "false\r\n";
    std::unique_ptr<Filter> filter = ScriptFilter::create();
    test::load_section_text(*filter, lines + flags);
    return filter;
}

// The cast is to a reference, so a filter of another type throws std::bad_cast and fails the test
// instead of being read as something it is not.
const ScriptFilter& as_script_filter(const Filter& filter) { return dynamic_cast<const ScriptFilter&>(filter); }

TEST(ScriptFilter, ReadsWritesAndShowsItsFlags) {
    // A new filter has all three flags on and reset() turns all three off. That is why the first
    // check joins them with && and the second with ||: one flag that differs is enough to fail
    // either.
    std::unique_ptr<Filter> made = ScriptFilter::create();
    EXPECT_TRUE(as_script_filter(*made).eat_scripts() && as_script_filter(*made).eat_applets() &&
                as_script_filter(*made).eat_objects());
    made->reset();
    EXPECT_FALSE(as_script_filter(*made).eat_scripts() || as_script_filter(*made).eat_applets() ||
                 as_script_filter(*made).eat_objects());

    struct Case {
        std::string lines;
        std::string flags;  // as written
    };
    const std::vector<Case> cases = {
        {"", "eat_scripts = false\r\neat_applets = false\r\neat_objects = false\r\n"},
        {"eat_scripts = true\r\neat_applets = yes\r\neat_objects = 1\r\n",
         "eat_scripts = true\r\neat_applets = true\r\neat_objects = true\r\n"},
        {"EAT_SCRIPT = on\r\neat_applet = t\r\neat_object = true\r\n",
         "eat_scripts = true\r\neat_applets = true\r\neat_objects = true\r\n"},
        // A value that is not a boolean clears the flag.
        {"eat_scripts = true\r\neat_scripts = maybe\r\neat_objects = true\r\n",
         "eat_scripts = false\r\neat_applets = false\r\neat_objects = true\r\n"},
    };
    // Each case makes a round trip: load the lines, compare the written text, clone, then load the
    // written text again. The aliases and the other spellings of true are gone after the first
    // writing, which uses the plural keys and true or false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::unique_ptr<Filter> filter = ScriptFilter::create();
        test::load_section_text(
            *filter, "name = Scripts\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n" + c.lines);
        const std::string written = written_settings(*filter);
        EXPECT_EQ(written, kCommonLines + c.flags);
        // The clone must carry the flags as well as the common settings, or its text would differ
        // here.
        EXPECT_EQ(written_settings(*filter->clone()), written);
        std::unique_ptr<Filter> reread = ScriptFilter::create();
        test::load_section_text(*reread, written);
        EXPECT_EQ(written_settings(*reread), written);
    }
    std::unique_ptr<Filter> filter = ScriptFilter::create();
    // set() answers false for a key that neither the filter nor the common settings know.
    EXPECT_FALSE(filter->set("eat_styles", "true"));
    EXPECT_TRUE(filter->set("name", "x")) << "the common keys are handled";

    // This filter is new, so its flags are all on. Turning the middle one off gives the pattern
    // checked, unchecked, checked, which shows whether each box follows its own flag.
    filter->set("eat_applets", "false");
    const std::string form = filter->settings_form();
    const std::size_t scripts = form.find("<input name=\"eat_scripts\"");
    const std::size_t applets = form.find("<input name=\"eat_applets\"");
    const std::size_t objects = form.find("<input name=\"eat_objects\"");
    // These are ASSERTs because the positions are used below: substr() throws when it is given
    // npos.
    ASSERT_NE(scripts, std::string::npos) << form;
    ASSERT_NE(applets, std::string::npos) << form;
    ASSERT_NE(objects, std::string::npos) << form;
    // If the common field were missing, find() would give npos, the largest value, and the
    // comparison would fail as it should.
    EXPECT_LT(form.find("name=\"exclude_list\""), scripts) << "the common form first";
    EXPECT_LT(scripts, applets);
    EXPECT_LT(applets, objects);
    // Check boxes of the value "true", checked as the flags are.
    const auto input_at = [&form](std::size_t at) { return form.substr(at, form.find('>', at) - at); };
    EXPECT_TRUE(input_at(scripts).ends_with("type=\"checkbox\" value=\"true\" checked")) << input_at(scripts);
    // input_at() stops before the '>', so ending in value="true" proves that no "checked" follows.
    EXPECT_TRUE(input_at(applets).ends_with("type=\"checkbox\" value=\"true\"")) << input_at(applets);
    EXPECT_TRUE(input_at(objects).ends_with("type=\"checkbox\" value=\"true\" checked")) << input_at(objects);
    EXPECT_NE(form.find(">Delete &lt;script&gt; elements and events</label> <br>\r\n"), std::string::npos)
        << form;
    EXPECT_NE(form.find(">Delete &lt;applet&gt; elements</label> <br>\r\n"), std::string::npos) << form;
    EXPECT_TRUE(form.ends_with(">Delete &lt;object&gt; elements</label> <br>\r\n")) << form;
}

TEST(ScriptFilter, MakesNoInstanceForPagesOutOfScopeOrWhenNothingIsEaten) {
    std::unique_ptr<Filter> filter = script_filter("eat_scripts = true\r\n");
    test::FakeRequestContext context("http://www.example.com/news/a.html");
    EXPECT_NE(filter->create_html_instance(context), nullptr);
    // The exclusion covers the page's directory, so the same filter that gave an instance a line
    // earlier now gives none.
    filter->set("exclude", "www.example.com/news");
    EXPECT_EQ(filter->create_html_instance(context), nullptr);
    // Without an instance the page must come through as it was, script included.
    EXPECT_EQ(test::page_through(*filter, context, "<script>x</script>"), "<script>x</script>");
    // This filter includes every page, so the missing flags are the one reason left for having no
    // instance.
    EXPECT_EQ(script_filter("")->create_html_instance(context), nullptr);
}

constexpr const char* kAllFlags = "eat_scripts = true\r\neat_applets = true\r\neat_objects = true\r\n";

struct PageCase {
    const char* what;
    std::string page;
    std::string expected;
};

// One filter and one context serve all the pages in turn, so anything left over from a page, such
// as an element still open, would show up in the next case.
void expect_pages(const Filter& filter, const std::vector<PageCase>& cases) {
    test::FakeRequestContext context;
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected)) << c.page;
    }
}

TEST(ScriptFilter, EatsElementsWithWhatTheyHold) {
    // Objects are counted. In the nested case the outer tag makes the depth 1 and the inner one 2;
    // the first end tag brings it back to 1, so "fallback" is still eaten, and the second reaches
    // 0, so "c" passes. A stray end tag is passed on and must not lower the count below zero, or a
    // later start tag would no longer begin an eaten element.
    expect_pages(*script_filter(kAllFlags), {
        {"a script with its text", "a<script>if (a < b) x = '</b>';</script>b", "ab"},
        {"a script with a source, and a self-closed one", "<SCRIPT src=x.js></Script><script/>c", "c"},
        {"an applet and an object with their content",
         "a<applet code=A.class><param name=p value=1>no java</applet>b"
         "<object data=x.swf><object><embed src=y></object>fallback</object>c",
         "abc"},
        {"scripts inside an eaten object", "<object><script>x</script></object>d", "d"},
        {"an end tag without its start tag lets no later element through",
         "a</script></object><script>evil()</script><object>o</object>b", "a</script></object>b"},
        {"an object that never ends takes the rest of the page", "a<object>b<p>c</p>", "a"},
        {"comments and other elements stay", "<!-- <script> --><noscript>n</noscript><p>t</p>",
         "<!-- <script> --><noscript>n</noscript><p>t</p>"},
    });
    // Handlers and javascript: links belong to eat_scripts, so they stay when it is off. The
    // script inside the applet still goes, because it is part of what the applet holds.
    expect_pages(*script_filter("eat_applets = true\r\neat_objects = true\r\n"), {
        {"with scripts kept, scripts and handlers stay; applets and objects go",
         "<script>x()</script><a href=\"javascript:evil()\" onclick=evil() onmouseover=y>l</a>"
         "<applet><script>in()</script></applet><object>o</object><body onload=z()>",
         "<script>x()</script><a href=\"javascript:evil()\" onclick=evil() onmouseover=y>l</a>"
         "<body onload=z()>"},
    });
    expect_pages(*script_filter("eat_objects = true\r\n"), {
        {"only objects", "<applet>a</applet><object>o</object><script>s</script>",
         "<applet>a</applet><script>s</script>"},
    });
}

TEST(ScriptFilter, TurnsLinksAndClickHandlersIntoPlainOnes) {
    // A URL found in a javascript: href becomes the href, and the window name becomes the target
    // unless the link has one. On a link, a URL found in onclick replaces the href; on other
    // elements the handler is rewritten as a single call that ends in "return false;". The window
    // name is kept for window.open alone: openwin('a.htm', 'w') loses its 'w'. With no URL,
    // harmless code stays and other code is removed along with the blanks after it.
    expect_pages(*script_filter(kAllFlags), {
        {"a link that opens a page in a window",
         "<a href=\"javascript:window.open('page.html','news')\" onclick=\"track()\">go</a>",
         "<a href=\"page.html\" target=\"news\">go</a>"},
        {"the link's own target stays",
         "<a target=_top href='JavaScript:open(\"p.php?id=1&amp;x=2\", \"w\")'>go</a>",
         "<a target=_top href=\"p.php?id=1&amp;x=2\">go</a>"},
        {"a javascript: link that assigns a URL",
         "<a href=\"javascript:location.href='next.asp?p=2'\">n</a>", "<a href=\"next.asp?p=2\">n</a>"},
        {"a harmless javascript: link stays", "<a href=\"javascript:history.back()\">back</a>",
         "<a href=\"javascript:history.back()\">back</a>"},
        {"any other javascript: link loses its href", "<a href=\"javascript:doSomething()\" id=x>x</a>",
         "<a id=x>x</a>"},
        {"a link whose onclick opens a page",
         "<a href=\"#\" onclick=\"popUp('help.html'); return false\">?</a>",
         "<a href=\"help.html\" >?</a>"},
        {"a pop-up function becomes window.open",
         "<button onclick=\"popUp('page.html')\">b</button>",
         "<button onclick=\"window.open('page.html','','');return false;\">b</button>"},
        {"so does a function named for a window", "<div onclick=\"openwin('a.htm', 'w')\">d</div>",
         "<div onclick=\"window.open('a.htm','','');return false;\">d</div>"},
        {"window.open with a window name", "<div onclick=\"window.open('a.htm', 'w')\">d</div>",
         "<div onclick=\"window.open('a.htm','w','');return false;\">d</div>"},
        {"another function with a URL-like string becomes window.location",
         "<button onclick=\"go('next.html')\">b</button>",
         "<button onclick=\"window.location='next.html';return false;\">b</button>"},
        {"a harmless click handler stays", "<input type=button onclick=\"alert('hi')\">",
         "<input type=button onclick=\"alert('hi')\">"},
        {"any other click handler goes", "<div onclick=\"evil()\" class=c>d</div>", "<div class=c>d</div>"},
    });
}

TEST(ScriptFilter, RemovesEventHandlers) {
    // The two body handlers that stay are recognized by their values, kelp_start() and kelp_end(),
    // not by their names, since the same names go with other values. Attribute names are compared
    // whole and without regard to case: ONMOUSEOUT goes, while data-onclick, which merely contains
    // a handler's name, stays.
    expect_pages(*script_filter(kAllFlags), {
        {"the proxy's own onload stays, any other goes",
         "<body onload=\"kelp_start()\" onunload=\"bye()\"><body onLoad=x() onunload='kelp_end()'>",
         "<body onload=\"kelp_start()\" ><body onunload='kelp_end()'>"},
        {"every other handler goes from every tag",
         "<p onmouseover=a() ONMOUSEOUT=b()>t</p><img src=x onerror=\"evil()\"><form onsubmit=s() action=f>",
         "<p >t</p><img src=x ><form action=f>"},
        {"end tags and attributes of other names stay", "</a><p data-onclick=2 class=one>",
         "</a><p data-onclick=2 class=one>"},
    });
}

TEST(ScriptFilter, ReadsScriptsAsTheBrowserDoes) {
    // Values are decoded before they are judged. In the first case &#39; is a quote, so the code
    // reads alert('');evil();//') and more than the harmless call would run. &#x6A; is the letter
    // j, and tabs and line breaks inside "javascript" are skipped. In the other direction, an
    // escaped quote stays escaped in the rewritten handler, so the string still ends where it did,
    // and a URL holding double quotes is written between single ones.
    expect_pages(*script_filter(kAllFlags), {
        {"a character reference that ends the harmless call's string",
         "<a href=\"javascript:alert('&#39;);evil();//')\">x</a><b onclick=\"alert(&quot;&quot;);evil()\">",
         "<a >x</a><b >"},
        {"a javascript: URL spelled with blanks, tabs and references",
         "<a href=\" java&#9;script:evil()\">1</a><a href=\"&#x6A;avascript:evil()\">2</a>"
         "<a href=\"java\nscript:evil()\">3</a>",
         "<a >1</a><a >2</a><a >3</a>"},
        {"a URL that is itself a script is no URL",
         "<a href=\"javascript:window.open('javascript:evil()')\">x</a>"
         "<b onclick=\"window.open(' javascript:evil()')\">",
         "<a >x</a><b >"},
        {"nor is an empty one", "<a href=\"javascript:open('')\">x</a>", "<a >x</a>"},
        {"a URL cannot end the string it is put into",
         "<b onclick=\"go('http://x.org/\\'+evil()+\\'')\">",
         "<b onclick=\"window.location='http://x.org/\\'+evil()+\\'';return false;\">"},
        {"quotes and ampersands of a URL are written so that they read back",
         "<a href=\"javascript:open('a.html?q=&quot;x&quot;&amp;y')\">",
         "<a href='a.html?q=\"x\"&amp;y'>"},
    });
}

TEST(ScriptFilter, PassesAnUntouchedPageByteForByte) {
    // The page holds what a rebuilt tag could lose: unquoted, single-quoted and empty values, a
    // doctype and a self-closed tag. The <script> in the textarea is plain text there; taken for
    // an element, it would swallow the rest of the page.
    const std::string page =
        "<!DOCTYPE html>\n<html><head><title>t</title><style>p { color: red }</style></head>\n"
        "<body class=\"x\" data-x='1'><p>A <b>bold</b> &amp; plain text</p>\n"
        "<a href=\"/next.html\" target=_blank>next</a><a href=mailto:x@y.org>mail</a>\n"
        "<!-- a comment --><img src=\"a.png\" alt=''><br/><textarea><script></textarea>\n"
        "</body></html>\n";
    expect_pages(*script_filter(kAllFlags), {{"untouched page", page, page}});
}

TEST(ScriptFilter, LogsWhatItDeletesAndChanges) {
    test::CrunchLogFile log;
    // Logging must be asked for here, as the helper leaves it off by default.
    const auto filter = script_filter(kAllFlags, true);
    test::FakeRequestContext context;
    // The second <script> is text of the first, so one end tag closes both. The applet and the
    // first object are each the outermost of their kind and each gets a log entry, even though the
    // object lies inside the applet; the nested <object> gets none.
    EXPECT_EQ(test::page_through(*filter, context,
                                 "<script src=a.js><script>x</script><applet code=A><object data=o><object>"
                                 "</object></object></applet><p onmouseover=\"x()\">t</p><p>u</p>"),
              "<p >t</p><p>u</p>");
    const std::string text = log.text();
    // The entry shows the start tag alone, without the content removed along with it.
    EXPECT_NE(text.find("deleted         = <script src=a.js>\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("deleted         = <applet code=A>\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("deleted         = <object data=o>\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("<object>"), std::string::npos) << "one line per outer element: " << text;
    EXPECT_NE(text.find("changed         = <p onmouseover=\"x()\">\r\nto              = <p >\r\n"),
              std::string::npos)
        << text;
    // A tag that passes unchanged must leave no entry.
    EXPECT_EQ(text.find("<p>u</p>"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelp
