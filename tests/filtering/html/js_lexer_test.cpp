// The JavaScript lexer (tokens, offsets, line mode, in-place replacement) and the
// call analyser built on it (URLs of scripts, harmless scripts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filtering/html/js_calls.h"
#include "filtering/html/js_lexer.h"

namespace kelp {
namespace {

// The tokens as "type:text" joined by blanks, with a string's text in <>, and a
// final "!" when the text ended inside a string.
std::string describe_tokens(const std::string& text, bool line_mode) {
    // A fresh lexer for each text, so that ended_inside_string() after the loop speaks of this
    // text alone.
    JsLexer lexer(text, line_mode);
    JsToken token;
    std::string out;
    while (lexer.next_token(token)) {
        if (!out.empty())
            out += ' ';
        // Punctuation is printed as its bare character, without a type prefix. That includes NUL
        // and bytes above 0x7F, which the lexer hands out one at a time.
        switch (token.type) {
        case JsToken::identifier: out += "i:" + token.text; break;
        case JsToken::reserved_word: out += "r:" + token.text; break;
        case JsToken::string: out += "s<" + token.text + ">"; break;
        // A newline token is made visible as a backslash and an n.
        case JsToken::punctuation: out += token.text == "\n" ? std::string("\\n") : token.text; break;
        // No expected text holds a "?", so a token of another type fails the comparison.
        default: out += "?"; break;
        }
    }
    // The open string yields no token of its own: next_token just returns false, and the mark
    // follows the last token without a blank, as in "i:f (!".
    if (lexer.ended_inside_string())
        out += "!";
    return out;
}

// Digits count as identifiers and dots join names, so "$x.y_z" is "$" and then "x.y_z". In line
// mode a comment and its newline give a single newline token, while "\r\n" gives two, one for each
// character. Without line mode both vanish. Block comments are not recognised: their slashes,
// stars and words come out as tokens.
TEST(JsLexerTest, Tokens) {
    struct Case {
        std::string text;
        bool line_mode;
        std::string tokens;
    };
    // The NUL case gives explicit lengths because a plain literal would end at the NUL: 3 bytes go
    // in and 3 + 1 + 1 + 1 + 3 = 9 come out.
    const std::vector<Case> cases = {
        {"", false, ""},
        {"javascript:", false, ""},
        {"JavaScript:window.open('a.html','w')", false, "i:window.open ( s<a.html> , s<w> )"},
        {"var x = 10;", false, "r:var i:x = i:10 ;"},
        {"$x.y_z", false, "$ i:x.y_z"},
        {"Var void_ typeof", false, "i:Var i:void_ r:typeof"},
        {"'it\\'s' \"a\\\\b\\n\"", false, "s<it's> s<a\\bn>"},
        {"\"a'b\"'c\"d'", false, "s<a'b> s<c\"d>"},
        {"a // note\nb", false, "i:a i:b"},
        {"a // note\nb", true, "i:a \\n i:b"},
        {"a\r\nb", true, "i:a \\n \\n i:b"},
        {"a\r\nb", false, "i:a i:b"},
        {"a/*b*/c", false, "i:a / * i:b * / i:c"},
        {"x = a / b", false, "i:x = i:a / i:b"},
        {"a/", false, "i:a /"},
        {"// only a comment", false, ""},
        {"f('open", false, "i:f (!"},
        {"f('open\\", false, "i:f (!"},
        {"caf\xC3\xA9", false, "i:caf \xC3 \xA9"},
        {std::string("a\0b", 3), false, std::string("i:a \0 i:b", 9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_tokens(c.text, c.line_mode), c.tokens) << c.text;
}

TEST(JsLexerTest, OffsetsCoverTheSource) {
    // The offsets count from the start of the whole text, the skipped prefix included: "f" starts
    // at 12, after the 11 characters of "javascript:" and a blank. A string's span keeps its
    // quotes and backslashes, which token.text drops.
    const std::string text = "javascript: f( 'a\\'b' ,x)//c";
    // Line mode is needed here, as otherwise the trailing comment would give no token and the
    // spans would end with ")".
    JsLexer lexer(text, true);
    JsToken token;
    std::vector<std::string> spans;
    while (lexer.next_token(token))
        spans.push_back(text.substr(token.start, token.end - token.start));
    // A line comment token covers only its first slash.
    EXPECT_EQ(spans, (std::vector<std::string>{"f", "(", "'a\\'b'", ",", "x", ")", "/"}));
}

TEST(JsLexerTest, ReplaceKeepsTheCurrentCharacter) {
    JsLexer lexer("a(b, c)", false);
    JsToken token;
    ASSERT_TRUE(lexer.next_token(token));  // a
    ASSERT_TRUE(lexer.next_token(token));  // (
    ASSERT_TRUE(lexer.next_token(token));  // b
    // The lexer is on ",": replacing "a" with a longer name keeps it there.
    lexer.replace(0, 1, "window.alert");
    // The name grew from 1 to 12 characters, so the scan position moves by 11, from 3 to 14, where
    // the comma now stands.
    EXPECT_EQ(lexer.text(), "window.alert(b, c)");
    ASSERT_TRUE(lexer.next_token(token));
    EXPECT_EQ(token.text, ",");
    EXPECT_EQ(token.start, 14u);
    // Shorter, too; a range after the scan position changes only the text.
    lexer.replace(0, 12, "f");
    // The text is now "f(b, c)" and the scan position has moved back from 15 to 4. The "c" at 5
    // still lies ahead, so the next token is read from the new text.
    lexer.replace(5, 1, "zz");
    EXPECT_EQ(lexer.text(), "f(b, zz)");
    ASSERT_TRUE(lexer.next_token(token));
    EXPECT_EQ(token.text, "zz");
    ASSERT_TRUE(lexer.next_token(token));
    EXPECT_EQ(token.text, ")");
    // At the end, a replacement before the end keeps the lexer at the end.
    lexer.replace(0, 1, "");
    EXPECT_FALSE(lexer.next_token(token));
    // A range beyond the text is cut to it.
    lexer.replace(5, 100, "");
    // The text was "(b, zz)", 7 characters long, so only the 2 from offset 5 on are removed.
    EXPECT_EQ(lexer.text(), "(b, z");
    EXPECT_FALSE(lexer.next_token(token));
}

// The URL prefix is matched without regard to case, but it must stand at the very start and
// include its colon. Call names are case-sensitive and must match as a whole.
TEST(JsLexerTest, JavascriptUrlsAndCallNames) {
    EXPECT_TRUE(is_javascript_url("JAVASCRIPT:x"));
    EXPECT_TRUE(is_javascript_url("javascript:"));
    EXPECT_FALSE(is_javascript_url(" javascript:x"));
    EXPECT_FALSE(is_javascript_url("javascript"));

    EXPECT_TRUE(is_open_call_name("open"));
    EXPECT_TRUE(is_open_call_name("window.open"));
    EXPECT_FALSE(is_open_call_name("Open"));
    EXPECT_FALSE(is_open_call_name("reopen"));
    EXPECT_TRUE(is_modeless_dialog_call_name("window.showModelessDialog"));
    EXPECT_FALSE(is_modeless_dialog_call_name("showmodelessdialog"));
}

TEST(JsCallsTest, LooksLikeUrl) {
    for (const char* text : {"http://x.org", "HTTPS://a.b", "a.html", "x.HTM", "p.php", "run.pl",
                             "page.asp", "page.php?id=1", "a.pl?x", "b.ASP?y"})
        EXPECT_TRUE(looks_like_url(text)) << text;
    for (const char* text : {".pl", "hello", "a b.html", "a\tb.html", "http:/x", "http://x", "a.txt",
                             "a.phpx", "page.html#x"})
        EXPECT_FALSE(looks_like_url(text)) << text;
}

// Outside an open call the last URL-like string wins, so "b.htm" replaces "a.html". The callee is
// the name whose "(" comes directly before a string. It is set even for a string that is no URL,
// and a later string outside a call leaves it as it was, hence "popUp" beside "b.htm".
TEST(JsCallsTest, FindScriptUrl) {
    struct Case {
        std::string script;
        bool found;
        std::string callee, url, target;
    };
    const std::vector<Case> cases = {
        {"javascript:window.open('a.html','w')", true, "window.open", "a.html", "w"},
        {"location.href='page.php?id=1'", true, "", "page.php?id=1", ""},
        {"doThing('hello')", false, "doThing", "", ""},
        // An open call takes its first string, URL-like or not, and ends the search.
        {"open('x', 'y', 'z'); go('b.html')", true, "open", "x", "y"},
        {"window.open('a.html', name)", true, "window.open", "a.html", ""},
        {"popUp('a.html'); x = 'b.htm'", true, "popUp", "b.htm", ""},
        {"f(g('c.html'))", true, "g", "c.html", ""},
        {"f( 1, 'c.html')", true, "", "c.html", ""},
        {"window.open('a.html", false, "", "", ""},
        {"x = 'a.html'; y = 'unterminated", true, "", "a.html", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        // The old values prove that the outputs are cleared even when nothing is found.
        std::string callee = "old", url = "old", target = "old";
        EXPECT_EQ(find_script_url(c.script, callee, url, target), c.found) << c.script;
        EXPECT_EQ(callee, c.callee) << c.script;
        EXPECT_EQ(url, c.url) << c.script;
        EXPECT_EQ(target, c.target) << c.script;
    }

    std::string callee = "old", url = "old", target = "old";
    // Without the javascript: prefix the script is not searched at all, yet the outputs are still
    // cleared.
    EXPECT_FALSE(extract_javascript_url_call("window.open('a.html')", callee, url, target));
    EXPECT_EQ(url, "");
    EXPECT_TRUE(extract_javascript_url_call("javascript:window.open('a.html')", callee, url, target));
    EXPECT_EQ(url, "a.html");
}

// A script passes as a single known call, with an optional prefix or void before it and at most a
// short return after it. Commas count only at the call's own level: "alert(f(1, 2))" has one
// argument, "alert('a', 'b')" has two and fails.
TEST(JsCallsTest, HarmlessScripts) {
    for (const char* script : {
             "alert('hi'); return false;",
             "window.close()",
             "history.go(-1)",
             "void alert('x')",
             "javascript:history.back()",
             "self.focus();",
             "print()",
             "alert(f(1, 2))",
             "alert()",
             "window.addbookmark(); return",
         })
        EXPECT_TRUE(is_harmless_script(script)) << script;
    // A good first call does not excuse what follows: a second call, stray words, a long return or
    // an unterminated string each make the script fail. The number of arguments depends on the
    // call, so "close(1)" fails where "alert(1)" would not.
    for (const char* script : {
             "",
             "alert('a', 'b')",
             "void(0)",
             "alert(1); evil()",
             "alert(1); return a b c",
             "alert(1) evil",
             "alert(1",
             "close(1)",
             "myalert(1)",
             "Alert(1)",
             "alert(1); 'unterminated",
             "alert(1); return 'x",
             "evil(); alert(1)",
             "void",
         })
        EXPECT_FALSE(is_harmless_script(script)) << script;
}

}  // namespace
}  // namespace kelp
