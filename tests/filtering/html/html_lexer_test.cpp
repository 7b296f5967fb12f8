// The HTML lexer: which tokens a page gives, the rules of the first read, raw
// text, comments, the limits on hostile pages, and independence of read sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filtering/html/html_lexer.h"
#include "support/html_lexing.h"
#include "support/pausing_stream.h"

namespace kelp {
namespace {

using test::as_tag;
using test::describe;
using test::join;
using test::lex_all;

struct LexCase {
    std::string page;
    std::string tokens;
};

void expect_tokens(const std::vector<LexCase>& cases) {
    for (const auto& c : cases) {
        const auto tokens = lex_all(c.page);
        EXPECT_EQ(describe(tokens), c.tokens) << c.page;
        EXPECT_EQ(join(tokens), c.page);
        // One byte per read gives the very same tokens.
        EXPECT_EQ(describe(lex_all(c.page, {1})), c.tokens) << c.page;
    }
}

TEST(HtmlLexerTest, TagsTextCommentsAndDeclarations) {
    expect_tokens({
        {"", ""},
        {"<html><body class=x>Hi</body></html>", "<html> <body> T(Hi) </body> </html>"},
        {"<!DOCTYPE html><p>", "T(<!DOCTYPE html>) <p>"},
        {"<?xml version=\"1.0\"?><a>", "T(<?xml version=\"1.0\"?>) <a>"},
        {"<p>a < b <1 <= c</p>", "<p> T(a < b <1 <= c) </p>"},
        {"<p></ x></></p>", "<p> T(</ x></>) </p>"},
        {"<DIV>x</Div>", "<div> T(x) </div>"},
        {"<_x>", "<_x>"},
        {"<br/><br><img src=a><p/><hr/>", "<br/> <br/> <img/> <p/> <hr/>"},
        {"</br>", "</br>"},
        {"<a href=x/>", "<a>"},  // the slash belongs to the unquoted value
        {"<p>one<!-- two -->three", "<p> T(one) C( two ) T(three)"},
        {"<!-- a -- b --!>x", "C( a -- b ) T(x)"},
        {"<!-->x-->", "C() T(x-->)"},
        {"<!--->x", "C() T(x)"},
        {"<!---->", "C()"},
        {"<!--a--->", "C(a-)"},
        {"<!-- never closed", "C( never closed)"},
        {"<!- x>", "T(<!- x>)"},
        {"<a href=\"x", "<a>"},
        {"<p>text<", "<p> T(text<)"},
    });
}

TEST(HtmlLexerTest, RawTextEndsWhereBrowsersEndIt) {
    expect_tokens({
        {"<script>a<b && c>d</script>x", "<script> T(a<b && c>d) </script> T(x)"},
        {"<script></script>", "<script> T() </script>"},
        // Quotes and comments inside a script do not hide its end tag.
        {"<script>var s = \"</script>\";</script>", "<script> T(var s = \") </script> T(\";) </script>"},
        {"<script>// it's here\n</script><b>", "<script> T(// it's here\n) </script> <b>"},
        {"<script>x = /'/; y = 1</script><b>", "<script> T(x = /'/; y = 1) </script> <b>"},
        {"<SCRIPT>a</sCrIpT >b", "<script> T(a) </script> T(b)"},
        {"<script>a</script/>b", "<script> T(a) </script> T(b)"},
        {"<script>a</scripty>b</script>", "<script> T(a</scripty>b) </script>"},
        {"<script>a</script", "<script> T(a</script)"},
        {"<script>unterminated", "<script> T(unterminated)"},
        {"<style>p { content: \"</style>\" }", "<style> T(p { content: \") </style> T(\" })"},
        {"<textarea><b>x</b></textarea>", "<textarea> T(<b>x</b>) </textarea>"},
        {"<title>a <i> b</title>", "<title> T(a <i> b) </title>"},
        // A self-closed start tag opens nothing; neither does a longer name.
        {"<script/><b>", "<script/> <b>"},
        {"<script\xC3\xA9><b></b>", "<script\xC3\xA9> <b> </b>"},
        {"<scripts><b>", "<scripts> <b>"},
    });
}

TEST(HtmlLexerTest, AttributesAreReadAsBrowsersReadThem) {
    struct Case {
        const char* page;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const std::string bare = std::string(HtmlTag::no_value);
    const std::vector<Case> cases = {
        {"<div @click=go :class=\"{a:1}\" data-\xC3\xA9=1 v-on:x>",
         {{"@click", "go"}, {":class", "{a:1}"}, {"data-\xC3\xA9", "1"}, {"v-on:x", bare}}},
        {"<a / href=x>", {{"href", "x"}}},
        {"<a/onclick=y>", {{"onclick", "y"}}},
        {"<a x/onclick=y>", {{"x", bare}, {"onclick", "y"}}},
        {"<a href=one href=two HREF=three>", {{"href", "one"}}},
        {"<a title='x>y' b=\"it's\">", {{"title", "x>y"}, {"b", "it's"}}},
        {"<a t=\"line\nbreak\">", {{"t", "line\nbreak"}}},
        {"<a x=\"1\"y=2>", {{"x", "1"}, {"y", "2"}}},
        {"<a =x>", {{"=x", bare}}},
        {"<a x = 1>", {{"x", "1"}}},
        {"<a x=>", {{"x", ""}}},
        {"<a x='>", {{"x", ">"}}},
        {"<script\fsrc=s.js>", {{"src", "s.js"}}},
        {"<a b=c\"d>", {{"b", "c\"d"}}},
        // Repeated names among many attributes: still the first one counts.
        {"<a a=1 b c d e f g h i j A=2 k b=3>",
         {{"a", "1"}, {"b", bare}, {"c", bare}, {"d", bare}, {"e", bare}, {"f", bare}, {"g", bare},
          {"h", bare}, {"i", bare}, {"j", bare}, {"k", bare}}},
    };
    for (const auto& c : cases) {
        const auto tokens = lex_all(c.page);
        ASSERT_FALSE(tokens.empty());
        ASSERT_TRUE(tokens[0]->is_tag()) << c.page;
        const HtmlTag& tag = as_tag(tokens[0]);
        ASSERT_EQ(tag.attribute_count(), c.attributes.size()) << c.page;
        for (std::size_t i = 0; i < c.attributes.size(); ++i) {
            EXPECT_EQ(tag.attribute_at(i).name, c.attributes[i].first) << c.page;
            EXPECT_EQ(tag.attribute_at(i).value, c.attributes[i].second) << c.page;
        }
        EXPECT_EQ(tag.to_string(), c.page);
    }
}

TEST(HtmlLexerTest, FirstReadDecidesWhetherTheBodyIsHtml) {
    const std::string kib_of_text(1100, 'x');
    expect_tokens({
        // Text before the first tag does not switch HTML off when a tag follows soon.
        {"ab<html>", "T(ab) <html>"},
        {"\xEF\xBB\xBF<p>x", "T(\xEF\xBB\xBF) <p> T(x)"},
        {"x  \n<p>", "T(x  \n) <p>"},
        // No tag in the first KiB: the body is one text.
        {"plain text, <b>not</b> HTML", "T(plain text, ) <b> T(not) </b> T( HTML)"},
        {kib_of_text + "<b>", "T(" + kib_of_text + "<b>)"},
        {" a" + kib_of_text + "<b>", "T( a" + kib_of_text + "<b>)"},
        {"x", "T(x)"},
    });

    // A stray control byte leaves a page HTML; a real share of them does not.
    std::string page = "<p>" + std::string(1, '\0') + std::string(2000, 'a') + "<b>";
    auto tokens = lex_all(page);
    EXPECT_EQ(tokens.size(), 3u);
    EXPECT_TRUE(tokens.back()->is_tag());

    std::string binary;
    for (int i = 0; i < 20000; ++i) binary += static_cast<char>(i % 16 == 0 ? 1 : '<');
    tokens = lex_all(binary);
    ASSERT_EQ(tokens.size(), 3u);
    for (const auto& token : tokens) EXPECT_TRUE(token->is_text());
    EXPECT_EQ(tokens[0]->to_string().size(), HtmlLexer::non_text_chunk);
    EXPECT_EQ(tokens[2]->to_string().size(), 20000 - 2 * HtmlLexer::non_text_chunk);
    EXPECT_EQ(join(tokens), binary);
}

// A page that comes in pieces: the text that has come is handed on when nothing more is
// ready; a tag or a comment is handed on whole; a body that is no page goes on as far as
// it has come. No token makes the lexer read what has not come.
TEST(HtmlLexerTest, WhatHasArrivedIsHandedOnWhenTheSourcePauses) {
    test::PausingStream page({"<p>Hello wor", "ld</p><!-- a ", "comment --><b>x</b>"});
    HtmlLexer lexer(page);
    std::vector<HtmlTokenPtr> tokens;
    const auto take = [&](std::size_t count) {
        HtmlTokenPtr token;
        while (count-- > 0 && lexer.next_token(token)) tokens.push_back(std::move(token));
    };
    take(2);
    EXPECT_EQ(describe(tokens), "<p> T(Hello wor)");
    page.arrive();
    take(2);
    EXPECT_EQ(describe(tokens), "<p> T(Hello wor) T(ld) </p>");
    page.arrive();
    take(10);
    EXPECT_EQ(describe(tokens), "<p> T(Hello wor) T(ld) </p> C( a comment ) <b> T(x) </b>");
    EXPECT_FALSE(page.waited());

    test::PausingStream binary({std::string("\x01\x02\x03 first", 9), " second"});
    HtmlLexer chunks(binary);
    EXPECT_TRUE(chunks.is_non_text());
    HtmlTokenPtr token;
    ASSERT_TRUE(chunks.next_token(token));
    EXPECT_EQ(token->to_string(), std::string("\x01\x02\x03 first", 9));
    EXPECT_FALSE(binary.waited());
}

TEST(HtmlLexerTest, LongTextRawTextAndCommentsComeInBoundedPieces) {
    const std::size_t piece = HtmlLexer::max_piece;
    const std::string filler(3 * piece + 5, 'a');
    const std::vector<std::string> pages = {
        "<p>" + filler + "<b>",
        "<script>" + filler + "</script>",
        "<!--" + filler + "--><b>",
        "<!" + filler + "><b>",
    };
    for (const auto& page : pages) {
        const auto tokens = lex_all(page, {4093});
        EXPECT_EQ(join(tokens), page);
        EXPECT_GE(tokens.size(), 5u);
        for (const auto& token : tokens) EXPECT_LE(token->to_string().size(), piece);
        EXPECT_TRUE(tokens.back()->is_tag()) << page.substr(0, 10);
    }
}

TEST(HtmlLexerTest, OverlongTagPassesAsTextAndLexingGoesOn) {
    const std::string value(HtmlLexer::max_tag + 100, 'v');
    const std::string page = "<a title=\"" + value + "<b>\" href=x>after<i>";
    const auto tokens = lex_all(page);
    EXPECT_EQ(join(tokens), page);
    ASSERT_GE(tokens.size(), 3u);
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        EXPECT_TRUE(tokens[i]->is_text());
        EXPECT_LE(tokens[i]->to_string().size(), HtmlLexer::max_piece);
    }
    // The rest of the tag, "<b>" inside its value included, is text; the page goes on after it.
    EXPECT_EQ(tokens[tokens.size() - 2]->to_string(), "after");
    EXPECT_TRUE(tokens.back()->is_tag());
    EXPECT_EQ(as_tag(tokens.back()).name(), "i");

    // At the limit it is still a tag; one byte more and it is text.
    for (std::size_t size : {HtmlLexer::max_tag, HtmlLexer::max_tag + 1}) {
        const std::string large = "<a title=\"" + std::string(size - 19, 'v') + "\" href=x>";
        ASSERT_EQ(large.size(), size);
        const auto pieces = lex_all(large);
        EXPECT_EQ(join(pieces), large);
        if (size == HtmlLexer::max_tag) {
            ASSERT_EQ(pieces.size(), 1u);
            ASSERT_TRUE(pieces[0]->is_tag());
            EXPECT_EQ(as_tag(pieces[0]).attribute("href"), "x");
        } else {
            EXPECT_EQ(pieces.size(), 17u);
            EXPECT_TRUE(pieces.back()->is_text());
        }
    }
}

TEST(HtmlLexerTest, AttributesBeyondTheLimitStayInTheTagsBytes) {
    std::string page = "<div";
    for (std::size_t i = 0; i < HtmlLexer::max_attributes + 50; ++i) page += " a" + std::to_string(i) + "=" + "1";
    page += " a0=dup>";
    const auto tokens = lex_all(page);
    ASSERT_EQ(tokens.size(), 1u);
    const HtmlTag& tag = as_tag(tokens[0]);
    EXPECT_EQ(tag.attribute_count(), HtmlLexer::max_attributes);
    EXPECT_TRUE(tag.has_attribute("a" + std::to_string(HtmlLexer::max_attributes - 1)));
    EXPECT_FALSE(tag.has_attribute("a" + std::to_string(HtmlLexer::max_attributes)));
    EXPECT_EQ(tag.attribute("a0"), "1");
    EXPECT_EQ(tag.to_string(), page);
}

TEST(HtmlLexerTest, TokensDoNotDependOnReadSizes) {
    const std::vector<std::string> pages = {
        "<html><head><title>T</title><script>if (a</b) x='</scr'+'ipt>';</script></head>"
        "<body onload=\"init()\"><!-- c -- d --><p class=a>x<br/>y</p><!DOCTYPE z></body></html>",
        "<style>a{}</style ><textarea>x</textarea\n><a href='q' / title=t>z</a><!--->",
        "\xEF\xBB\xBFtext <b>bold</b><!--unfinished-",
        "<a x='1' y=\"2\" z=3 w>t</a><p\n\tclass=\"x\"\n>< p><scriptx><script>",
    };
    for (const auto& page : pages) {
        const std::string expected = describe(lex_all(page));
        for (std::size_t size = 1; size <= page.size(); ++size)
            ASSERT_EQ(describe(lex_all(page, {size})), expected) << "read size " << size;
        EXPECT_EQ(describe(lex_all(page, {1, 5, 2, 31, 3})), expected);
    }
}

TEST(HtmlLexerTest, SourceThatFailsGivesWhatWasRead) {
    // A source that reports an error on its first read is an empty body.
    class FailingStream : public Stream {
    public:
        std::size_t read(void*, std::size_t) override { return 0; }
        int last_error() const override { return 5; }
    } failing;
    HtmlLexer lexer(failing);
    HtmlTokenPtr token;
    EXPECT_FALSE(lexer.next_token(token));
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(lexer.get_token(token));
}

TEST(HtmlLexerTest, RawTextElementNames) {
    for (const char* name : {"script", "style", "textarea", "title"}) EXPECT_TRUE(is_raw_text_element(name));
    for (const char* name : {"SCRIPT", "xmp", "div", ""}) EXPECT_FALSE(is_raw_text_element(name));
}

}  // namespace
}  // namespace kelp
