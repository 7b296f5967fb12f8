// HTML tokens: text forms, the attribute operations of tags, and how a tag that
// a filter changed is written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filtering/html/html_tag.h"
#include "filtering/html/html_token.h"
#include "foundation/streams/memory_stream.h"
#include "support/html_lexing.h"

namespace kelp {
namespace {

using test::as_tag;
using test::lex_all;

// The first token of the page, which must be a tag.
std::unique_ptr<HtmlTag> read_tag(const std::string& page) {
    auto tokens = lex_all(page);
    EXPECT_FALSE(tokens.empty());
    EXPECT_TRUE(tokens.front()->is_tag()) << page;
    return std::unique_ptr<HtmlTag>(static_cast<HtmlTag*>(tokens.front().release()));
}

// Forces a read tag to be written from its parts.
std::string rewritten(HtmlTag& tag) {
    tag.set_attribute("zz", "1", 0);
    tag.remove_attribute("zz");
    EXPECT_FALSE(tag.is_original());
    return tag.to_string();
}

TEST(HtmlTokenTest, TextAndCommentForms) {
    HtmlText text("a < b");
    EXPECT_EQ(text.kind(), HtmlToken::text_kind);
    EXPECT_EQ(text.to_string(), "a < b");

    HtmlComment comment(" note ");
    EXPECT_EQ(comment.kind(), HtmlToken::comment_kind);
    EXPECT_EQ(comment.to_string(), "<!-- note -->");

    // A comment read from the page keeps its own end until its text is replaced.
    HtmlComment short_form("", ">");
    EXPECT_EQ(short_form.to_string(), "<!-->");
    short_form.set_text("x");
    EXPECT_EQ(short_form.to_string(), "<!--x-->");
    HtmlComment cut("never closed", "");
    EXPECT_EQ(cut.to_string(), "<!--never closed");
}

// A stream that takes only part of what it is given.
class ShortWriteStream : public Stream {
public:
    std::size_t write(const void*, std::size_t n) override { return n / 2; }
};

TEST(HtmlTokenTest, WriteToUsesOneWriteAndReportsShortWrites) {
    MemoryStream sink;
    auto tag = read_tag("<A HREF='x'>");
    EXPECT_TRUE(tag->write_to(sink));
    EXPECT_TRUE(HtmlText("text").write_to(sink));
    EXPECT_TRUE(HtmlComment("c").write_to(sink));
    EXPECT_TRUE(HtmlText("").write_to(sink));
    EXPECT_EQ(sink.text(), "<A HREF='x'>text<!--c-->");

    ShortWriteStream short_writes;
    EXPECT_FALSE(HtmlText("text").write_to(short_writes));
    EXPECT_FALSE(tag->write_to(short_writes));
}

TEST(HtmlTagTest, ReadTagComesBackByteForByteWithItsAccessors) {
    const std::string page = "<INPUT type=text  CHECKED>";
    auto tag = read_tag(page);
    EXPECT_EQ(tag->to_string(), page);
    EXPECT_EQ(tag->name(), "input");
    EXPECT_EQ(tag->written_name(), "INPUT");
    EXPECT_EQ(tag->form(), HtmlTag::start_form);
    EXPECT_EQ(tag->attribute("type"), "text");
    EXPECT_EQ(tag->attribute("checked"), std::string(1, '\x01'));
    EXPECT_TRUE(tag->has_attribute("CHECKED"));
    EXPECT_FALSE(tag->has_attribute("value"));
    EXPECT_EQ(tag->attribute("value"), "");
    ASSERT_EQ(tag->attribute_count(), 2u);
    EXPECT_EQ(tag->attribute_at(0).trailing_whitespace, "  ");
    EXPECT_FALSE(tag->attribute_at(1).has_value);

    // Written from its parts it still keeps the case, the two blanks and the bare name.
    EXPECT_EQ(rewritten(*tag), page);
}

TEST(HtmlTagTest, ChangedTagsAreWrittenFromTheirParts) {
    struct Case {
        const char* page;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"<a href = \"x\">", "<a href=\"x\">"},           // blanks around "=" go
        {"<a x=1 X='2'>", "<a x=1 >"},                    // a repeated name: the first one counts
        {"<br/>", "<br>"},                                // void elements lose their slash
        {"<img src=a.gif />", "<img src=a.gif >"},
        {"<div/>", "<div/>"},
        {"<p / class=x>", "<p class=x>"},                 // a stray slash is passed over
        {"<a b=\"\">", "<a b=\"\">"},                     // an explicit empty value keeps its quotes
        {"<a b=>", "<a b=\"\">"},
        {"<a href=\"x", "<a href=\"x\">"},                // a cut-off tag is closed
        {"</p class=x>", "</p class=x>"},
        {"<div\n\tid=a\nclass='b c'\n>", "<div\n\tid=a\nclass='b c'\n>"},
        {"<x a=\"it's\" b='say \"hi\"'>", "<x a=\"it's\" b='say \"hi\"'>"},
        {"<x a=b\"c>", "<x a='b\"c'>"},                   // unquoted values that need quotes get them
        {"<div @click=go :class=\"{a:1}\">", "<div @click=go :class=\"{a:1}\">"},
    };
    for (const auto& c : cases) {
        auto tag = read_tag(c.page);
        EXPECT_EQ(tag->to_string(), c.page);
        EXPECT_EQ(rewritten(*tag), c.written) << c.page;
    }
}

TEST(HtmlTagTest, SetAttributeQuotesAndEscapesValues) {
    struct Case {
        const char* value;
        char quote;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"plain", 0, "<a v=plain>"},
        {"two words", 0, "<a v=\"two words\">"},
        {"", 0, "<a v=\"\">"},
        {"a>b", 0, "<a v=\"a>b\">"},
        {"x", '\'', "<a v='x'>"},
        {"say \"hi\"", '"', "<a v='say \"hi\"'>"},       // the other quote when that is enough
        {"it's", '\'', "<a v=\"it's\">"},
        {"a\"b'c", '"', "<a v=\"a&quot;b'c\">"},          // both quotes: the one written in is escaped
        {"a\"b'c", '\'', "<a v='a\"b&#39;c'>"},
        {"a\"b'c", 0, "<a v=\"a&quot;b'c\">"},
    };
    for (const auto& c : cases) {
        HtmlTag tag("a", false);
        tag.set_attribute("v", c.value, c.quote);
        EXPECT_EQ(tag.to_string(), c.written) << c.value;
    }

    // A value taken from a page cannot add attributes to the tag it is set in.
    HtmlTag tag("img", false);
    tag.set_attribute("alt", "x\" onerror='alert(1)' y=\"", '"');
    tag.set_attribute("title", "a b>c", 0);
    auto again = read_tag(tag.to_string());
    EXPECT_EQ(again->attribute_count(), 2u);
    EXPECT_FALSE(again->has_attribute("onerror"));
    EXPECT_EQ(again->attribute("title"), "a b>c");
}

TEST(HtmlTagTest, SettingKeepsPlacesAndSeparatesNewAttributes) {
    auto tag = read_tag("<a href=x  title=t>");
    tag->set_attribute("HREF", "y", '"');
    tag->set_attribute("target", "_top", 0);
    EXPECT_EQ(tag->to_string(), "<a href=\"y\"  title=t target=_top>");

    auto spaced = read_tag("<a title=t >");
    spaced->set_attribute("id", "i", '"');
    EXPECT_EQ(spaced->to_string(), "<a title=t id=\"i\">");

    // Bare names are set with the no-value byte.
    HtmlTag option("option", false);
    option.set_attribute("value", "b", '"');
    option.set_attribute("selected", HtmlTag::no_value, 0);
    EXPECT_EQ(option.to_string(), "<option value=\"b\" selected>");
    EXPECT_EQ(option.attribute("selected"), HtmlTag::no_value);
}

TEST(HtmlTagTest, SettingTheSameValueLeavesTheTagAsRead) {
    auto tag = read_tag("<body bgcolor=\"white\"  onload=x>");
    tag->set_attribute("bgcolor", "white", '"');
    tag->remove_attribute("onclick");
    EXPECT_TRUE(tag->is_original());
    tag->set_attribute("bgcolor", "white", 0);  // another quote is a change
    EXPECT_FALSE(tag->is_original());
    EXPECT_EQ(tag->to_string(), "<body bgcolor=white  onload=x>");
}

TEST(HtmlTagTest, AnUpperCaseNameIsLoweredForFiltersAndWrittenAsItStood) {
    auto tag = read_tag("<IMG SRC=x>");
    EXPECT_EQ(tag->name(), "img");
    EXPECT_EQ(tag->form(), HtmlTag::self_closed_form);
    EXPECT_EQ(tag->to_string(), "<IMG SRC=x>");
    // The tag's bytes grow with what is set; the name stays right.
    tag->set_attribute("alt", std::string(100, 'y'), '"');
    EXPECT_EQ(tag->name(), "img");
    EXPECT_EQ(tag->to_string(), "<IMG SRC=x alt=\"" + std::string(100, 'y') + "\">");
}

TEST(HtmlTagTest, FormsAndVoidElements) {
    HtmlTag br("BR", false);
    EXPECT_EQ(br.form(), HtmlTag::self_closed_form);
    EXPECT_TRUE(br.no_slash());
    EXPECT_TRUE(br.is_start_tag());
    EXPECT_TRUE(br.closes_element());
    EXPECT_EQ(br.name(), "br");
    EXPECT_EQ(br.to_string(), "<BR>");

    HtmlTag end_br("br", true);
    EXPECT_EQ(end_br.form(), HtmlTag::end_form);
    EXPECT_FALSE(end_br.is_start_tag());
    EXPECT_EQ(end_br.to_string(), "</br>");

    HtmlTag div("div", false);
    EXPECT_FALSE(div.closes_element());
    div.set_form(HtmlTag::self_closed_form);
    EXPECT_EQ(div.to_string(), "<div/>");
    // A slash after an unquoted value would become part of the value.
    div.set_attribute("x", "a", 0);
    EXPECT_EQ(div.to_string(), "<div x=a />");
    EXPECT_EQ(read_tag(div.to_string())->attribute("x"), "a");

    auto read = read_tag("<p class=x>");
    read->set_form(HtmlTag::self_closed_form);
    EXPECT_EQ(read->to_string(), "<p class=x />");
}

TEST(HtmlTagTest, RemovingAttributes) {
    auto spaced = read_tag("<a href=x>");
    spaced->remove_attribute("HREF");
    EXPECT_EQ(spaced->to_string(), "<a >");
    EXPECT_EQ(spaced->attribute_count(), 0u);

    HtmlTag built("a", false);
    built.set_attribute("href", "x", '"');
    built.remove_attribute("href");
    built.remove_attribute("href");
    EXPECT_EQ(built.to_string(), "<a>");
}

TEST(HtmlTagTest, ManyAttributesKeepTheirOrderAndLookups) {
    HtmlTag tag("div", false);
    const int count = 2000;
    for (int i = 0; i < count; ++i) tag.set_attribute("Data-" + std::to_string(i), std::to_string(i * 7), 0);
    ASSERT_EQ(tag.attribute_count(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 3) tag.remove_attribute("data-" + std::to_string(i));
    for (int i = 0; i < count; ++i) {
        const std::string name = "DATA-" + std::to_string(i);
        EXPECT_EQ(tag.has_attribute(name), i % 3 != 0) << name;
        if (i % 3 != 0) {
            EXPECT_EQ(tag.attribute(name), std::to_string(i * 7));
        }
    }
    EXPECT_EQ(tag.attribute_at(0).name, "Data-1");
    EXPECT_EQ(tag.attribute_at(1).name, "Data-2");
    EXPECT_EQ(tag.attribute_at(2).name, "Data-4");
    tag.set_attribute("data-5", "new", '"');
    EXPECT_EQ(tag.attribute_at(3).name, "Data-5");
    EXPECT_EQ(tag.attribute("data-5"), "new");
}

}  // namespace
}  // namespace kelp
