// The Script and Text Signature Filters: their settings (keys, lines, form, reset, clone,
// scope), and pages in, pages out: signed scripts emptied with the noscript after them,
// tables and divs whose first texts hold a signature removed, the look-ahead's limits, and
// every hold-back within its budget. Each page also arrives cut at every byte position.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filtering/chains/token_hold_back.h"
#include "filters/comment_signature_filter.h"
#include "filters/script_signature_filter.h"
#include "filters/text_signature_filter.h"
#include "foundation/html/html_widgets.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

using test::written_settings;

// A filter of the type read from "key = value" lines (after a reset, as from a file).
template <typename Type>
std::unique_ptr<Filter> loaded(const std::string& lines) {
    // The caller gets the filter through the base type, so a test that wants the signatures
    // themselves has to cast to SignatureFilter.
    std::unique_ptr<Filter> filter = Type::create();
    test::load_section_text(*filter, lines);
    return filter;
}

// The lines stand in the order and with the CRLF ends in which settings are written back, so this
// one text serves both as input and as the head of the expected output. The value * for include
// puts the test pages in scope, and logging = true makes the log entries appear.
constexpr const char* kCommonLines =
    "name = Ads\r\nenabled = true\r\nlogging = true\r\ntime = \r\nusers = \r\nexclude_users = \r\n"
    "include = *\r\n";

// The three filter types share the settings code of SignatureFilter, so one body checks them
// through their create functions.
TEST(SignatureFilters, ReadWriteAndShowTheirSignatures) {
    // The braced list deduces a single element type, so the three create functions must keep the
    // same signature for this loop to compile.
    for (const auto& make : {ScriptSignatureFilter::create, TextSignatureFilter::create,
                             CommentSignatureFilter::create}) {
        const std::unique_ptr<Filter> created = make();
        SCOPED_TRACE(std::string(created->type_name()));
        // A new filter has no signatures and acts everywhere.
        EXPECT_TRUE(dynamic_cast<SignatureFilter&>(*created).signatures().entries().empty());

        std::unique_ptr<Filter> filter = make();
        // Four things are tried at once: "x" is too short to keep, String_List shows that the case
        // of a key does not matter, the blanks around pixel are trimmed, and the unknown key words
        // is passed over without stopping the load.
        test::load_section_text(*filter, std::string(kCommonLines) +
                                             "string = adserver\r\nstring = x\r\nString_List = Track1\r\n"
                                             "string_list =  pixel \r\nwords = kept nowhere\r\n");
        // One value of string_list may hold several lines (the editor's text area).
        EXPECT_TRUE(filter->set("string_list", "one1\r\n two2 \nthree3\r"));
        // A CRLF, a bare LF and a lone CR each end a line in the value set above, and the blank
        // before two2 is trimmed. That one call therefore adds three signatures after the three
        // already loaded and replaces none of them.
        const auto& signatures = dynamic_cast<SignatureFilter&>(*filter).signatures();
        EXPECT_EQ(signatures.to_text(), "adserver\r\nTrack1\r\npixel\r\none1\r\ntwo2\r\nthree3\r\n")
            << "a signature of one character is dropped";
        // For an unknown key set returns false, which tells the caller that nobody took the value.
        EXPECT_FALSE(filter->set("words", "x"));
        // Both keys feed the same list, and it is written back as one string line per signature in
        // the order of adding. The key string_list is read but not written.
        EXPECT_EQ(written_settings(*filter), std::string(kCommonLines) +
                                            "string = adserver\r\nstring = Track1\r\nstring = pixel\r\n"
                                            "string = one1\r\nstring = two2\r\nstring = three3\r\n");

        const std::string form = filter->settings_form();
        const std::string area = "<textarea name=\"string_list\"";
        // This has to stop the test, because npos is the largest size value: without the area, the
        // order check below would compare against npos and pass for the wrong reason.
        ASSERT_NE(form.find(area), std::string::npos) << form;
        EXPECT_LT(form.find("name=\"exclude_list\""), form.find(area)) << "the common form first";
        EXPECT_NE(form.find(">Strings:</label> <br>\r\n"), std::string::npos) << form;
        // An HTML parser drops a line break directly after the textarea tag, so the one written
        // here does not show up as an empty first line in the editor.
        EXPECT_NE(form.find("rows=7 cols=52>\r\nadserver\r\nTrack1\r\npixel\r\none1\r\ntwo2\r\nthree3\r\n"
                            "</textarea><br>\r\n"),
                  std::string::npos)
            << form;
        EXPECT_TRUE(form.ends_with("</textarea><br>\r\n"));

        // A clone has every signature; a reset drops them.
        const std::unique_ptr<Filter> copy = filter->clone();
        EXPECT_EQ(copy->type_name(), filter->type_name());
        // The comparison comes before the reset, while the original still has its signatures.
        EXPECT_EQ(written_settings(*copy), written_settings(*filter));
        filter->reset();
        EXPECT_TRUE(dynamic_cast<SignatureFilter&>(*filter).signatures().entries().empty());
        // The clone must own its list: the six are adserver, Track1, pixel, one1, two2 and three3,
        // and resetting the original may not take them away.
        EXPECT_EQ(dynamic_cast<SignatureFilter&>(*copy).signatures().size(), 6u);
    }
}

// Scope is decided when the instance for a page is made: a null instance means that the filter
// takes no part in that page.
TEST(SignatureFilters, MakeNoInstanceForPagesOutOfScope) {
    test::FakeRequestContext context("http://www.example.com/news/index.html");
    for (const auto& make : {ScriptSignatureFilter::create, TextSignatureFilter::create,
                             CommentSignatureFilter::create}) {
        std::unique_ptr<Filter> filter = make();
        filter->set("string", "adserver");
        // With no include line set the filter still acts on this page, so the null below can come
        // only from the exclude entry.
        EXPECT_NE(filter->create_html_instance(context), nullptr);
        // The entry holds the host and the start of the path, which covers /news/index.html.
        filter->set("exclude", "www.example.com/news");
        EXPECT_EQ(filter->create_html_instance(context), nullptr);
        // The page has the signature in a script, a div and a comment, so each of the three types
        // would find something to remove if it ran.
        const std::string page = "<script>adserver()</script><div>adserver</div><!-- adserver --><p>x</p>";
        EXPECT_EQ(test::page_through(*filter, context, page), page);
    }
}

// One page with the result it must give. The strings are owned because some pages are put together
// at run time, while the label is a literal shown when the case fails.
struct PageCase {
    const char* what;
    std::string page;
    std::string expected;
};

// One filter and one context serve the whole list, so a case also runs after the pages before it
// and can reveal state carried from one page to the next.
void expect_pages(const Filter& filter, const std::vector<PageCase>& cases) {
    test::FakeRequestContext context("http://www.example.com/page.html");
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A cut can fall inside a tag name, a signature or an end tag, and the output must be the
        // same as for the page in one piece.
        EXPECT_TRUE(test::same_at_every_cut(filter, context, c.page, c.expected)) << c.page;
    }
}

// The script's own tags stay and its content goes. A noscript goes with it, together with the
// whitespace between the two, but only when its end tag has been seen.
TEST(ScriptSignatureFilter, EmptiesSignedScriptsAndTheNoscriptAfterThem) {
    // The signature "x" is loaded on purpose: if it were kept, the script "var x = 1;" below would
    // be emptied.
    const auto filter = loaded<ScriptSignatureFilter>(std::string(kCommonLines) +
                                                      "string = adserver\r\nstring = x\r\n");
    // Matching ignores case and wants word boundaries. "AdServer.show(1)" holds adserver because a
    // dot follows it, while "xadserver" and "adservers" have a letter attached and "ad server" has
    // a blank inside. Whitespace after an emptied script has to be held until the next tag is
    // known: before a complete noscript it is dropped, before a <p> it is handed on.
    expect_pages(*filter, {
        {"a signed script is emptied", "<p>a</p><script>var s = AdServer.show(1);</script><p>b</p>",
         "<p>a</p><script></script><p>b</p>"},
        {"upper-case names and attributes",
         "<SCRIPT language=\"JavaScript\">adserver()</SCRIPT>x", "<SCRIPT language=\"JavaScript\"></SCRIPT>x"},
        {"whitespace and a noscript after it go too",
         "<script>adserver()</script>\r\n  <noscript><a href=/ad><img src=ad.gif></a></noscript><p>b</p>",
         "<script></script><p>b</p>"},
        {"a noscript directly after it", "<script>adserver()</script><noscript>ad</noscript>b",
         "<script></script>b"},
        {"a text not followed by a noscript stays", "<script>adserver()</script>\n<p>b</p>",
         "<script></script>\n<p>b</p>"},
        {"a noscript that never ends stays", "<script>adserver()</script> <noscript><p>rest",
         "<script></script> <noscript><p>rest"},
        {"a script without a signature passes with its content",
         "<script>var x = 'ad server, xadserver, adservers';</script><noscript>n</noscript>",
         "<script>var x = 'ad server, xadserver, adservers';</script><noscript>n</noscript>"},
        {"a one-character signature is ignored", "<script>var x = 1;</script>", "<script>var x = 1;</script>"},
        {"a self-closed script passes", "<script src=\"adserver.js\"/>adserver", "<script src=\"adserver.js\"/>adserver"},
        {"a script cut off by the end of the page passes", "<p><script>adserver()", "<p><script>adserver()"},
        {"an empty script", "<script></script>adserver", "<script></script>adserver"},
        {"each script by itself",
         "<script>ok()</script><script>adserver()</script><script>fine()</script>",
         "<script>ok()</script><script></script><script>fine()</script>"},
        {"a signature outside scripts is left", "<p>adserver</p>", "<p>adserver</p>"},
    });
}

TEST(ScriptSignatureFilter, LogsTheScriptTagAndTheSignature) {
    // The log file is set up before the page runs, so that the entry written on the way can be
    // read back.
    test::CrunchLogFile log;
    // The signature is spelled differently from the page's "adserver", which lets the log check
    // tell the two spellings apart.
    const auto filter = loaded<ScriptSignatureFilter>(std::string(kCommonLines) + "string = AdServer\r\n");
    test::FakeRequestContext context("http://www.example.com/page.html");
    EXPECT_EQ(test::page_through(*filter, context, "<script type=text/javascript>adserver.go()</script>"),
              "<script type=text/javascript></script>");
    const std::string text = log.text();
    EXPECT_NE(text.find("filter          = Ads\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("resource        = http://www.example.com/page.html\r\n"), std::string::npos) << text;
    // The entry gives the start tag as the page wrote it, then the signature as the settings spell
    // it, and a blank line closes it.
    EXPECT_NE(text.find("deleted         = <script type=text/javascript>\r\n"
                        "match           = AdServer\r\n\r\n"),
              std::string::npos)
        << text;

    // Without logging nothing is written.
    const auto quiet = loaded<ScriptSignatureFilter>("name = Quiet\r\nenabled = true\r\ninclude = *\r\n"
                                                     "string = AdServer\r\n");
    // The script is emptied just the same: the logging setting affects the log and not the page.
    EXPECT_EQ(test::page_through(*quiet, context, "<script>adserver()</script>"), "<script></script>");
    EXPECT_EQ(log.text(), text);
}

// The budget bounds how much of a page is held back while a decision is open. When it runs out the
// held part is released as it came, and the filter gives up on that element.
TEST(ScriptSignatureFilter, HandsOnWhatOutgrowsTheBudgetUnchanged) {
    const auto filter = loaded<ScriptSignatureFilter>(std::string(kCommonLines) + "string = adserver\r\n");
    test::FakeRequestContext context;
    // A script longer than the budget is handed on as it came, signature and all.
    const std::string long_script =
        "<script>adserver(); /*" + std::string(TokenHoldBack::max_bytes + 100, 'x') + "*/</script><p>";
    // The filler alone is 100 bytes over max_bytes, so the budget is gone before the end tag
    // comes. Finding the signature at the very start does not help, since a script is emptied only
    // once its end is known.
    EXPECT_EQ(test::page_through(*filter, context, long_script, {4096}), long_script);
    // A noscript with more tokens than the budget stays; the script is still emptied.
    std::string noscript = "<noscript>";
    // The <br> tags alone fill max_tokens, and the noscript's own tags come on top, so its end
    // lies beyond the budget.
    for (std::size_t i = 0; i < TokenHoldBack::max_tokens; ++i) noscript += "<br>";
    noscript += "</noscript>";
    // The script and the noscript are decided one after the other, so giving up on the second does
    // not bring back the content of the first.
    EXPECT_EQ(test::page_through(*filter, context, "<script>adserver()</script>" + noscript),
              "<script></script>" + noscript);
}

// Fifty texts, the first `before` of them plain, then the signature as the next one.
std::string div_with_texts(std::size_t before) {
    // Each "<b>t</b>" adds one text. With before = 49 the signature is text number 50, and with
    // before = 50 it is number 51.
    std::string page = "<div>";
    for (std::size_t i = 0; i < before; ++i) page += "<b>t</b>";
    return page + "<i>Sponsored</i></div>";
}

// The look-ahead starts at a table or div start tag and reads its first texts. It ends without a
// match after fifty texts, at a text of more than 80 characters, or at a nested table or div.
TEST(TextSignatureFilter, RemovesTablesAndDivsWhoseFirstTextsHoldASignature) {
    // A signature may contain a blank, as "Ad by" does, and "x" is dropped again for being a
    // single character.
    const auto filter = loaded<TextSignatureFilter>(std::string(kCommonLines) +
                                                    "string = sponsored\r\nstring = Ad by\r\nstring = x\r\n");
    // This is the longest text that the look-ahead still passes over; the case with one more "a"
    // makes it 81 and ends the search.
    const std::string eighty(80, 'a');
    // Once a signature is found, removal runs to the matching end tag and not to the first one of
    // that name, so inner divs and tables go along and "after" stays. In
    // "<div>intro<div>sponsored</div>..." the inner div ends the outer one's look-ahead and is
    // then judged by itself, which leaves "<div>intro<p>more</p></div>".
    expect_pages(*filter, {
        {"a div", "<p>a</p><div class=ad><b>Sponsored</b> <a href=/>buy</a></div><p>b</p>", "<p>a</p><p>b</p>"},
        {"a table", "x<table><tr><td>Ad by Someone</td></tr></table>y", "xy"},
        {"nested elements after the signature go along",
         "<div>sponsored<div>inner</div><table><tr><td>t</td></tr></table><div><div></div></div></div>after",
         "after"},
        {"a nested table of the same name", "<table><tr><td>sponsored<table><tr><td>x</td></tr></table></td>"
                                            "</tr></table>end",
         "end"},
        {"a nested element before the signature leaves the outer one, and goes by itself",
         "<div>intro<div>sponsored</div><p>more</p></div>", "<div>intro<p>more</p></div>"},
        {"a nested table before the signature", "<div><table><tr><td>sponsored</td></tr></table></div>",
         "<div></div>"},
        {"the fiftieth text may hold the signature", div_with_texts(49), ""},
        {"the fifty-first may not", div_with_texts(50), div_with_texts(50)},
        {"a text of 80 characters before the signature", "<div>" + eighty + "<b>sponsored</b></div>", ""},
        {"a text of 81 characters ends the look-ahead", "<div>" + eighty + "a<b>sponsored</b></div>",
         "<div>" + eighty + "a<b>sponsored</b></div>"},
        {"a div without a signature passes", "<div class=x><p>plain text</p></div>",
         "<div class=x><p>plain text</p></div>"},
        {"a div that never ends passes", "<div>sponsored<p>rest", "<div>sponsored<p>rest"},
        {"other elements are not looked at", "<span>sponsored</span><p>sponsored</p>",
         "<span>sponsored</span><p>sponsored</p>"},
        {"a self-closed div passes", "<div/>sponsored", "<div/>sponsored"},
        {"no word boundary, no match", "<div>sponsoredlinks</div>", "<div>sponsoredlinks</div>"},
        {"each div by itself", "<div>a</div><div>sponsored</div><div>b</div>", "<div>a</div><div>b</div>"},
    });
}

TEST(TextSignatureFilter, LogsTheStartTagAndHandsOnWhatOutgrowsTheBudget) {
    test::CrunchLogFile log;
    const auto filter = loaded<TextSignatureFilter>(std::string(kCommonLines) + "string = sponsored\r\n");
    test::FakeRequestContext context;
    EXPECT_EQ(test::page_through(*filter, context, "<div id=\"ad\">Sponsored</div>"), "");
    // The match line shows "sponsored" from the settings although the page says "Sponsored", and
    // the start tag keeps its attributes.
    EXPECT_NE(log.text().find("deleted         = <div id=\"ad\">\r\nmatch           = sponsored\r\n"),
              std::string::npos)
        << log.text();

    // An element longer than the budget is handed on unchanged, however it ends.
    std::string page = "<div>sponsored";
    // The signature is in the first text, but max_tokens tags stand between it and the end tag, so
    // the element cannot be held to its end.
    for (std::size_t i = 0; i < TokenHoldBack::max_tokens; ++i) page += "<br>";
    page += "</div>";
    // Nothing may be missing here: a start tag dropped before the end was known would leave a lone
    // </div> in the page.
    EXPECT_EQ(test::page_through(*filter, context, page), page);
}

}  // namespace
}  // namespace kelp
