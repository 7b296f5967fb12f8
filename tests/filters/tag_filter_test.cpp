// The Tag Filter: its rules read from their text forms and written back, its settings
// (keys, lines, form, the warning for deletes of elements whose end tags pages leave out),
// and pages in, pages out for strip, delete, setattr and delattr, cut at every byte.
#include "filters/tag_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/capture_log.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

// A rule is read as a tag name, a colon, an action and its arguments, and describe() writes it in
// one normal form. Saved settings depend on that form reading back as the same rule.
TEST(TagFilter, ParsesRulesAndWritesThemBack) {
    struct Case {
        const char* rule;
        const char* text;  // "" when the rule makes no action
    };
    // Names, actions and the bgcolor value come back in lower case, and the short forms del, dela
    // and seta in full. Arguments are put in double quotes, or in single quotes when the value has
    // a double quote inside. A value with both kinds, it's"q, is written bare because neither kind
    // could enclose it. An empty quoted value is accepted, while a missing value or an unclosed
    // quote makes no rule.
    const Case cases[] = {
        {"font: strip", "font: strip"},
        {"  FONT :  Strip ", "font: strip"},
        {"iframe: delete", "iframe: delete"},
        {"iframe: del", "iframe: delete"},
        {"iframe: deleteall", "iframe: delete"},
        {"a: delattr target", "a: delattr \"target\""},
        {"a: DELA 'Target'", "a: delattr \"target\""},
        {"body: setattr bgcolor \"White\"", "body: setattr \"bgcolor\" \"white\""},
        {"body: seta bgcolor 'light blue'", "body: setattr \"bgcolor\" \"light blue\""},
        {"img: setattr alt 'say \"hi\"'", "img: setattr \"alt\" 'say \"hi\"'"},
        {"img: setattr alt it's\"q", "img: setattr \"alt\" it's\"q"},
        {"img: setattr alt \"\"", "img: setattr \"alt\" \"\""},
        {"img: setattr alt", ""},
        {"img: setattr alt \"open", ""},
        {"a: delattr", ""},
        {"no colon strip", ""},
        {": strip", ""},
        {"  : delete", ""},
        {"x: frobnicate", ""},
        {"x:", ""},
        {"x: \"strip\"", "x: strip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::unique_ptr<TagAction> action = parse_tag_rule(c.rule);
        // The first character is the terminator when the expected text is empty, which marks a
        // rule that must be refused. The continue keeps the null action away from the calls below.
        if (!*c.text) {
            EXPECT_EQ(action, nullptr);
            continue;
        }
        // This must stop the test, since the next lines dereference the action.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->describe(), c.text);
        // The text form reads back as the same rule.
        const std::unique_ptr<TagAction> again = parse_tag_rule(action->describe());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->describe(), c.text);
    }
}

// Builds a filter with the given rules, one tag line each and in the given order, which matters
// when two rules concern the same tag. It is named Tags, the name that the warning test looks for
// in the message.
std::unique_ptr<Filter> tag_filter(const std::vector<std::string>& rules, bool logging = false) {
    std::string lines = "name = Tags\r\nenabled = true\r\ninclude = *\r\nlogging = ";
    lines += logging ? "true\r\n" : "false\r\n";
    for (const std::string& rule : rules) lines += "tag = " + rule + "\r\n";
    std::unique_ptr<Filter> filter = TagFilter::create();
    test::load_section_text(*filter, lines);
    return filter;
}

using test::written_settings;

TEST(TagFilter, ReadsWritesAndShowsItsRules) {
    // The capture begins before the rules are loaded, because warnings are given while rules are
    // read; the last line of the test looks through what was gathered.
    test::LogCapture captured;
    std::unique_ptr<Filter> filter = TagFilter::create();
    EXPECT_TRUE(dynamic_cast<TagFilter&>(*filter).actions().empty());
    // Good and bad rules are mixed, under tag, tag_list and an upper-case TAG. "bad rule" has no
    // colon and is dropped without disturbing the rules after it.
    test::load_section_text(
        *filter,
        "name = Tags\r\nenabled = true\r\nlogging = false\r\ninclude = *\r\n"
        "tag = iframe: delete\r\ntag = bad rule\r\n"
        "tag_list = b: strip\r\n"
        "TAG = body: setattr bgcolor white\r\nwords = nowhere\r\n");
    // The value mixes CRLF, LF and CR line ends with an empty line and a rule without a colon.
    // Three rules come out of it, and the call still succeeds because its key is known.
    EXPECT_TRUE(filter->set("tag_list", "a: delattr target\r\n\r\n  font: strip \nno colon\ra: setattr rel x"));
    EXPECT_FALSE(filter->set("words", "x"));
    // The result of set tells whether the key belongs to this filter, not whether the rule in the
    // value was usable.
    EXPECT_TRUE(filter->set("tag", "rule without colon")) << "a malformed rule is handled and dropped";

    const std::string written = written_settings(*filter);
    // The rules are written sorted by tag name and not in the order of loading: iframe came first
    // and stands last. The two rules for a keep the order in which they were added.
    EXPECT_EQ(written,
              "name = Tags\r\nenabled = true\r\nlogging = false\r\ntime = \r\nusers = \r\nexclude_users = \r\n"
              "include = *\r\n"
              "tag = a: delattr \"target\"\r\ntag = a: setattr \"rel\" \"x\"\r\ntag = b: strip\r\n"
              "tag = body: setattr \"bgcolor\" \"white\"\r\ntag = font: strip\r\ntag = iframe: delete\r\n");
    // Read back, the same rules.
    std::unique_ptr<Filter> reread = TagFilter::create();
    test::load_section_text(*reread, written);
    // Writing what was just read must change nothing, or the settings would drift with each save.
    EXPECT_EQ(written_settings(*reread), written);
    // The temporary clone lives until the end of the full expression, so it may be dereferenced
    // inside the call.
    EXPECT_EQ(written_settings(*filter->clone()), written);

    const std::string form = filter->settings_form();
    EXPECT_LT(form.find("name=\"exclude_list\""), form.find("name=\"tag_list\"")) << "the common form first";
    EXPECT_NE(form.find(">Tag actions:</label> <br>\r\n"), std::string::npos) << form;
    // Quotes in the rules are escaped as &quot; so that the text area shows them as typed. The
    // rules stand in the same order as in the written settings.
    EXPECT_TRUE(form.ends_with(" rows=7 cols=52>\r\na: delattr &quot;target&quot;\r\n"
                               "a: setattr &quot;rel&quot; &quot;x&quot;\r\nb: strip\r\n"
                               "body: setattr &quot;bgcolor&quot; &quot;white&quot;\r\nfont: strip\r\n"
                               "iframe: delete\r\n</textarea><br>\r\n"))
        << form;

    filter->reset();
    EXPECT_TRUE(dynamic_cast<TagFilter&>(*filter).actions().empty());
    // Neither the dropped rules nor "iframe: delete" may cause a warning; that is kept for
    // elements whose end tags are commonly left out.
    for (const std::string& line : captured.lines()) EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
}

// A delete runs from the start tag to the matching end tag. HTML allows the end tags of these
// elements to be left out, and then the delete finds no end before the end of the page.
TEST(TagFilter, WarnsOfDeletesThatWouldRemoveTheRestOfThePage) {
    for (const char* tag : {"p", "li", "td", "tr", "option", "dt", "dd"}) {
        SCOPED_TRACE(tag);
        // A new capture for each tag keeps the warnings of the earlier rounds out of the count
        // below.
        test::LogCapture captured;
        // The strip rule for the same tag is there to show that it brings no second warning: strip
        // takes out the tags alone and needs no end tag.
        const auto filter = tag_filter({std::string(tag) + ": delete", std::string(tag) + ": strip"});
        std::vector<std::string> lines;
        // Other lines may be logged during the load, so the warnings are picked out before they
        // are counted.
        for (const std::string& line : captured.lines())
            if (line.find("WARNING") != std::string::npos) lines.push_back(line);
        // This stops the test when there is no line, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("WARNING: Tag Filter \"Tags\": the rule \"" + std::string(tag) +
                                ": delete\" removes the rest of the page wherever a page leaves out the end "
                                "tag of " + tag),
                  std::string::npos)
            << lines[0];
    }
    test::LogCapture captured;
    // The returned filter is dropped at once, as the warning would come from reading the rules.
    // The end tags of div, table and pre may not be left out in HTML, so deleting them is not
    // warned about.
    tag_filter({"div: delete", "table: delete", "pre: delete"});
    for (const std::string& line : captured.lines()) EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
}

TEST(TagFilter, MakesNoInstanceForPagesOutOfScope) {
    std::unique_ptr<Filter> filter = tag_filter({"b: strip"});
    test::FakeRequestContext context("http://www.example.com/news/a.html");
    EXPECT_NE(filter->create_html_instance(context), nullptr);
    // The same filter had an instance for this page a line earlier, so the null that follows comes
    // from this entry.
    filter->set("exclude", "www.example.com/news");
    EXPECT_EQ(filter->create_html_instance(context), nullptr);
    // Without an instance the page passes as it came, although it has a tag that the rule would
    // strip.
    EXPECT_EQ(test::page_through(*filter, context, "<b>x</b>"), "<b>x</b>");
}

// Each case has its own rules, because the result depends on which rules exist and on their order.
TEST(TagFilter, AppliesItsRulesToPages) {
    struct Case {
        const char* what;
        std::vector<std::string> rules;
        std::string page;
        std::string expected;
    };
    // Delete counts nested elements of its own name: in "<iframe
    // src=x><iframe>in</iframe>more<b>m</b></iframe>b" the first end tag closes the inner one, and
    // "more" still goes. A void img or a self-closed tag ends with itself. Setattr replaces a
    // value in place or adds the attribute at the end, in double quotes unless the value has one
    // inside; with both kinds inside it writes &quot;. Delattr leaves the blank before the
    // attribute, hence "<a href=x >".
    const std::vector<Case> cases = {
        {"strip keeps the content", {"font: strip"}, "<FONT color=red>red <b>x</b></font><font/>.",
         "red <b>x</b>."},
        {"delete takes nested elements of its name",
         {"iframe: delete"},
         "a<iframe src=x><iframe>in</iframe>more<b>m</b></iframe>b<iframe></iframe>c",
         "abc"},
        {"delete of a void element takes nothing after it", {"img: delete"}, "a<img src=x>b<IMG src=y/>c<br>",
         "abc<br>"},
        {"delete of an element whose end tags are left out takes the rest of the page",
         {"p: delete"},
         "<body>x<p>one<p>two</body></html>",
         "<body>x"},
        {"an end tag without its start tag", {"div: delete"}, "a</div>b<div>c</div>d", "a</div>bd"},
        {"setattr changes or adds the attribute of start tags",
         {"body: setattr bgcolor 'White'"},
         "<body bgcolor=black text=x>a</body><body><body bgcolor=\"white\">",
         "<body bgcolor=\"white\" text=x>a</body><body bgcolor=\"white\"><body bgcolor=\"white\">"},
        {"delattr leaves end tags and other tags alone",
         {"a: delattr target"},
         "<a href=x target=_blank>l</a><a href=y>m</a><b target=t>",
         "<a href=x >l</a><a href=y>m</a><b target=t>"},
        {"rules of one tag apply in the order they were added",
         {"a: setattr target x", "a: delattr target"},
         "<a target=_top>",
         "<a >"},
        {"the other order", {"a: delattr target", "a: setattr target x"}, "<a target=_top>", "<a target=\"x\">"},
        {"a value with a double quote", {"img: setattr alt 'say \"hi\"'"}, "<img src=a>", "<img src=a alt='say \"hi\"'>"},
        {"a value with both quotes", {"img: setattr alt it's\"q"}, "<img>", "<img alt=\"it's&quot;q\">"},
        {"rules of other tags and comments are left", {"b: strip", "i: delete"},
         "<!-- <b> --><p>text</p>", "<!-- <b> --><p>text</p>"},
    };
    test::FakeRequestContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto filter = tag_filter(c.rules);
        // The held or changed part of a tag must come out the same wherever the page is split,
        // even in the middle of an attribute.
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.page, c.expected)) << c.page;
    }
}

// An entry is written for a real change only. Strip logs each tag that it takes out, and delete
// logs one entry for the whole element.
TEST(TagFilter, LogsWhatItChanged) {
    test::CrunchLogFile log;
    const auto filter = tag_filter({"font: strip", "iframe: delete", "body: setattr bgcolor white"}, true);
    test::FakeRequestContext context;
    // The first body already has the wanted value and the second is changed. The font tags go
    // while "a" stays, the nested iframes go as one element, and the last iframe closes itself.
    EXPECT_EQ(test::page_through(*filter, context,
                                 "<body bgcolor=\"white\"><body bgcolor=red><font size=2>a</font>"
                                 "<iframe src=1><iframe src=2></iframe></iframe><iframe src=3/>"),
              "<body bgcolor=\"white\"><body bgcolor=\"white\">a");
    const std::string text = log.text();
    // The text searched for is how an entry for the first body would read, with its tag on the
    // changed line and "to" on the next.
    EXPECT_EQ(text.find("<body bgcolor=\"white\">\r\nto"), std::string::npos) << "nothing changed, nothing logged";
    EXPECT_NE(text.find("changed         = <body bgcolor=red>\r\nto              = <body bgcolor=\"white\">\r\n"),
              std::string::npos)
        << text;
    // An entry of this filter has no match line, so the blank line follows the tag directly.
    EXPECT_NE(text.find("deleted         = <font size=2>\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("deleted         = </font>\r\n\r\n"), std::string::npos) << text;
    // One line per outer element deleted.
    EXPECT_NE(text.find("deleted         = <iframe src=1>\r\n"), std::string::npos) << text;
    // The inner iframe went as content of the outer one and is not reported on its own.
    EXPECT_EQ(text.find("<iframe src=2>"), std::string::npos) << text;
    EXPECT_NE(text.find("deleted         = <iframe src=3/>\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelp
