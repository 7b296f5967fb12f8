/*
 * Compares the generated HTML for form widgets with the exact text expected, including spaces,
 * line ends and the order of attributes. Element ids carry a running counter, so an expected id
 * cannot be written down in advance: a test takes one id for the name, works out the one after it,
 * and then builds the widget at once. Another id taken for that name in between would break the
 * comparison. Hostile text goes through labels, names, values and titles to show that it comes out
 * escaped.
 */
#include "foundation/html/html_widgets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kelp {
namespace {

// The id given after this one to the same name.
std::string following(const std::string& id) {
    // The last three characters are the counter: an id ending in 041 is followed by 042, and one
    // ending in 999 by 000, with the zeros kept by the %03d format.
    const int counter = std::stoi(id.substr(id.size() - 3));
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%03d", (counter + 1) % 1000);
    return id.substr(0, id.size() - 3) + suffix;
}

// The id that the next widget for this name will get.
std::string next_id(const std::string& name) { return following(unique_element_id(name)); }

// Closes an attribute and a tag, opens a script, and ends in text that looks escaped already. That
// last part must be escaped again, to "&amp;amp;", or the reader would see "&" instead of what was
// entered.
const char kHostile[] = "\"><script>alert('x')</script>&amp;";
const char kHostileEscaped[] = "&quot;&gt;&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;&amp;amp;";

TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
    EXPECT_EQ(html_escape("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
    // Bytes above 127 and line ends pass through as they are; escaping does not look at the
    // character set.
    EXPECT_EQ(html_escape("plain text, 100% \xE9\r\n"), "plain text, 100% \xE9\r\n");
    EXPECT_EQ(html_escape(""), "");
    EXPECT_EQ(html_escape(kHostile), kHostileEscaped);
    // The lengths are given because a plain literal would end at the zero byte, and the test is
    // that escaping does not stop there.
    EXPECT_EQ(html_escape(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(UniqueElementId, CountsModuloThousandAndCutsLongNames) {
    std::string id = unique_element_id("enabled");
    bool wrapped = false;
    // A thousand steps are one full turn of the counter, so 000 has to turn up once wherever the
    // counter stood at the start.
    for (int i = 0; i < 1000; ++i) {
        const std::string expected = following(id);
        id = unique_element_id("enabled");
        ASSERT_EQ(id, expected);
        wrapped = wrapped || id == "enabled_000";
    }
    EXPECT_TRUE(wrapped);
    const std::string long_name(150, 'n');
    id = unique_element_id(long_name);
    // 99 characters of the name are kept, then come the underscore and three digits, 103 in all.
    EXPECT_EQ(id.size(), 99u + 4u);
    EXPECT_EQ(id.substr(0, 99), std::string(99, 'n'));
    EXPECT_EQ(id[99], '_');
}

TEST(HtmlLabel, EscapesTextAndId) {
    EXPECT_EQ(html_label("Min. size & ratio:", "mode"), "<label for=\"mode\">Min. size &amp; ratio:</label> ");
    // The id sits inside a quoted attribute, so its quote must be escaped as well as the label
    // text.
    EXPECT_EQ(html_label(kHostile, "a\"b"),
              std::string("<label for=\"a&quot;b\">") + kHostileEscaped + "</label> ");
    EXPECT_EQ(html_label("", ""), "<label for=\"\"></label> ");
}

TEST(HtmlCheckbox, ExactOutput) {
    // This takes an id itself and predicts the next one, so it has to run directly before the
    // widget is made.
    std::string id = next_id("enabled");
    EXPECT_EQ(html_checkbox("Enabled", "enabled", "true", true),
              "<input name=\"enabled\" id=\"" + id + "\" type=\"checkbox\" value=\"true\" checked>"
              "<label for=\"" + id + "\">Enabled</label> ");
    id = next_id("logging");
    EXPECT_EQ(html_checkbox("", "logging", "true", false),
              "<input name=\"logging\" id=\"" + id + "\" type=\"checkbox\" value=\"true\">"
              "<label for=\"" + id + "\"></label> ");
}

TEST(HtmlCheckbox, SameNameGetsDifferentIdsEachLinkedToItsLabel) {
    const std::string first_id = next_id("enabled");
    const std::string first = html_checkbox("One", "enabled", "1", false);
    const std::string second = html_checkbox("Two", "enabled", "2", false);
    // Both checkboxes are made after a single prediction, so the second id is worked out from the
    // first; calling next_id again would use up one more.
    const std::string second_id = following(first_id);
    EXPECT_NE(first_id, second_id);
    EXPECT_NE(first.find("id=\"" + first_id + "\""), std::string::npos);
    EXPECT_NE(first.find("<label for=\"" + first_id + "\">One"), std::string::npos);
    EXPECT_NE(second.find("id=\"" + second_id + "\""), std::string::npos);
    EXPECT_NE(second.find("<label for=\"" + second_id + "\">Two"), std::string::npos);
}

TEST(HtmlRadio, ExactOutput) {
    const std::string id = next_id("action");
    EXPECT_EQ(html_radio("Delete", "action", "delete", true),
              "<input name=\"action\" id=\"" + id + "\" type=\"radio\" value=\"delete\" checked>"
              "<label for=\"" + id + "\">Delete</label> ");
}

TEST(HtmlChoiceInputs, EscapeHostileLabelsValuesAndNames) {
    std::string id = next_id("category0");
    EXPECT_EQ(html_checkbox(kHostile, "category0", kHostile, false),
              "<input name=\"category0\" id=\"" + id + "\" type=\"checkbox\" value=\"" + kHostileEscaped + "\">"
              "<label for=\"" + id + "\">" + kHostileEscaped + "</label> ");
    id = next_id("a\"<b>");
    // The counter is attached to the raw name and the whole id is escaped for output. The expected
    // text is therefore the escaped name plus the last four characters, the underscore and three
    // digits.
    const std::string escaped_id = "a&quot;&lt;b&gt;" + id.substr(id.size() - 4);
    EXPECT_EQ(html_radio("R&D", "a\"<b>", "x'y", false),
              "<input name=\"a&quot;&lt;b&gt;\" id=\"" + escaped_id + "\" type=\"radio\" value=\"x&apos;y\">"
              "<label for=\"" + escaped_id + "\">R&amp;D</label> ");
}

TEST(HtmlTextInput, WithoutLabelOrValue) {
    next_id("redirect_to");  // an id is taken even without a label
    // Without a label there is nothing to point at the field, so no id is written; an empty value
    // leaves out its attribute too.
    EXPECT_EQ(html_text_input("", "redirect_to", "", 25, false), "<input type=\"text\" name=\"redirect_to\" size=25>");
    // The last argument puts label and field into two table cells; the label cell stays, empty, so
    // that the columns still line up.
    EXPECT_EQ(html_text_input("", "min_width", "", 4, true),
              "<td></td><td><input type=\"text\" name=\"min_width\" size=4></td>");
}

TEST(HtmlTextInput, WithLabelAndValue) {
    std::string id = next_id("new_name");
    EXPECT_EQ(html_text_input("Name", "new_name", "Ads", 40, true),
              "<td><label for=\"" + id + "\">Name</label> &nbsp; </td><td>"
              "<input type=\"text\" name=\"new_name\" id=\"" + id + "\" value=\"Ads\" size=40></td>");
    id = next_id("command");
    EXPECT_EQ(html_text_input("Command line", "command", kHostile, 40, false),
              "<label for=\"" + id + "\">Command line</label> &nbsp; "
              "<input type=\"text\" name=\"command\" id=\"" + id + "\" value=\"" + kHostileEscaped + "\" size=40>");
}

TEST(HtmlHidden, ExactOutputAndEscaping) {
    EXPECT_EQ(html_hidden("filter_no", "3"), "<input name=\"filter_no\" type=\"hidden\" value=\"3\">");
    EXPECT_EQ(html_hidden("name", kHostile),
              std::string("<input name=\"name\" type=\"hidden\" value=\"") + kHostileEscaped + "\">");
    // Unlike a text field, a hidden field writes its value even when it is empty.
    EXPECT_EQ(html_hidden("name", ""), "<input name=\"name\" type=\"hidden\" value=\"\">");
}

TEST(HtmlSubmit, WithAndWithoutTitle) {
    // An empty title leaves the attribute out.
    EXPECT_EQ(html_submit("cmd", "Help", ""), "<input name=\"cmd\" type=\"submit\" value=\"Help\">");
    EXPECT_EQ(html_submit("cmd", "Add filter", "Add a new filter"),
              "<input name=\"cmd\" type=\"submit\" value=\"Add filter\" title=\"Add a new filter\">");
    EXPECT_EQ(html_submit("cmd", "<<", "\"quoted\" & <b>"),
              "<input name=\"cmd\" type=\"submit\" value=\"&lt;&lt;\" title=\"&quot;quoted&quot; &amp; &lt;b&gt;\">");
}

TEST(HtmlTextarea, ExactOutputWithLabel) {
    const std::string id = next_id("string_list");
    // Rows of 0 ask for an automatic height: three lines give 4. This widget adds the colon after
    // the label itself.
    EXPECT_EQ(html_textarea("Strings", "string_list", "one\r\ntwo\r\nthree\r\n", 0, 52),
              "<label for=\"" + id + "\">Strings:</label> <br>\r\n"
              "<textarea name=\"string_list\" id=\"" + id + "\" rows=4 cols=52>\r\n"
              "one\r\ntwo\r\nthree\r\n</textarea>");
}

TEST(HtmlTextarea, ExactOutputWithoutLabelEscapesTheValue) {
    // HTML drops one line break directly after the opening tag, so the one written there does not
    // become part of the value. Escaping "<" keeps the value from closing the element early.
    EXPECT_EQ(html_textarea("", "raw_text", "</textarea><script>&\"'", 20, 52),
              "<textarea name=\"raw_text\" rows=20 cols=52>\r\n"
              "&lt;/textarea&gt;&lt;script&gt;&amp;&quot;&apos;</textarea>");
}

TEST(HtmlTextarea, AutomaticRows) {
    struct Case {
        std::string value;
        int rows;
        const char* expected;
    };
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "line\r\n";
    // The automatic height is one row more than the lines of text, kept between 2 and 8: six lines
    // give 7, while seven and twenty both give 8. CR LF counts as one line end, a lone CR or LF
    // also counts, and a final one starts no further line. A height given by the caller is used as
    // it is, even above 8.
    const Case cases[] = {
        {"a\r\nb\r\nc\r\n", 0, " rows=4 "},
        {"a\nb\rc", 0, " rows=4 "},
        {"", 0, " rows=2 "},
        {"single", 0, " rows=2 "},
        {twenty, 0, " rows=8 "},
        {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n", 0, " rows=8 "},
        {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n", 0, " rows=7 "},
        {"a\r\nb\r\nc\r\n", 3, " rows=3 "},
        {twenty, 20, " rows=20 "},
    };
    // The spaces around the expected text keep " rows=2 " from matching a height such as 20.
    for (const auto& c : cases)
        EXPECT_NE(html_textarea("", "x", c.value, c.rows, 9).find(c.expected), std::string::npos)
            << c.rows << " rows for " << c.value;
}

}  // namespace
}  // namespace kelp
