// The Comment Signature Filter: the word tests of opening and closing comments, and pages
// in, pages out: the element after an opening comment removed, everything up to a closing
// comment within 80 tokens removed too, what ends a removal early, and every hold-back
// handed on unchanged past its budget, at the end of the page or at a closing comment.
#include "filters/comment_signature_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filtering/chains/token_hold_back.h"
#include "support/crunch_log_file.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/filters_file.h"

namespace kelp {
namespace {

// An opening comment has the signature first or after "begin" or "start", with only "of", "block"
// and punctuation allowed between: "begin block adcode" opens, "begin ad block adcode" does not. A
// leading slash or a later "end" rules it out. Words must be whole, so "beginning" and "adcodes"
// fail.
TEST(CommentSignatureFilter, WordTests) {
    StringList signatures;
    signatures.add("AdCode");
    signatures.add("ad-net");
    struct Case {
        const char* text;
        bool begins;
        const char* found;
    };
    const Case cases[] = {
        {" AdCode ", true, "AdCode"},
        {"adcode block", true, "AdCode"},
        {"ADCODE end", false, ""},
        {"adcode: the END", false, ""},
        {"begin adcode", true, "AdCode"},
        {"BEGIN of adcode", true, "AdCode"},
        {" start of ad-net banner", true, "ad-net"},
        {"begin: adcode", true, "AdCode"},
        {"begin ad block adcode", false, ""},
        {"begin block adcode", true, "AdCode"},
        {"begin of block: adcode", true, "AdCode"},
        {"beginning adcode", false, ""},
        {"started adcode", false, ""},
        {"/adcode", false, ""},
        {"  / begin adcode", false, ""},
        {"--adcode--", true, "AdCode"},
        {"adcodes", false, ""},
        {"begin", false, ""},
        {"", false, ""},
        {"the adcode", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts empty for each case, since a comment that opens nothing must leave it empty. On
        // success it takes the spelling of the list: "adcode block" yields "AdCode".
        std::string found;
        EXPECT_EQ(is_begin_comment(c.text, signatures, found), c.begins);
        EXPECT_EQ(found, c.found);
    }

    // A closing comment has a slash before the signature, the word "end" after it, or "end" with
    // an optional "of" in front. It is tested against one signature only, so "/ad-net" does not
    // close what "AdCode" opened.
    struct EndCase {
        const char* text;
        bool ends;
    };
    const EndCase ends[] = {
        {"/AdCode", true},         {" / adcode block", true}, {"adcode end", true},     {"ADCODE -- END", true},
        {"adcodeend", false},      {"adcode", false},         {"end of adcode", true},  {"END adcode", true},
        {"end: of: adcode", true}, {"end of the adcode", false}, {"ending adcode", false}, {"adcoder end", false},
        {"/ad-net", false},        {"begin adcode", false},   {"", false},              {"/", false},
    };
    for (const EndCase& c : ends) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_end_comment(c.text, "AdCode"), c.ends);
    }
    // The number is the position in the text where the word has to start. Case is ignored; a digit
    // right after the word still ends it, as in "Of1", but a letter continues it, as in "offer".
    // In the last call the position equals the length of the text, so there is nothing left to
    // compare.
    EXPECT_TRUE(word_at("of", 1, " of"));
    EXPECT_TRUE(word_at("of", 0, "Of1"));
    EXPECT_FALSE(word_at("of", 0, "offer"));
    EXPECT_FALSE(word_at("of", 2, " o"));
}

// Two signatures are loaded so that the pages can hold a comment of one inside the region of the
// other. Logging is off unless a test reads the records.
std::unique_ptr<Filter> comment_filter(bool logging = false) {
    std::unique_ptr<Filter> filter = CommentSignatureFilter::create();
    test::load_section_text(*filter, std::string("name = Comments\r\nenabled = true\r\ninclude = *\r\nlogging = ") +
                                         (logging ? "true" : "false") + "\r\nstring = adcode\r\nstring = other\r\n");
    return filter;
}

// n tokens: texts and tags by turns.
std::string tokens(std::size_t n) {
    std::string page;
    // Two texts in a row would be read as one, so tags must stand between them to make the count
    // exact: tokens(3) is "t<b>t".
    for (std::size_t i = 0; i < n; ++i) page += i % 2 ? "<b>" : "t";
    return page;
}

// The removal runs in two stages. First the element after the opening comment goes, with the texts
// and comments before it; then a closing comment is looked for, and if it comes in time, what lies
// between goes as well. Both comments stay in the page. When the second stage fails, its tokens
// are handed on, but the element removed in the first stage does not come back.
TEST(CommentSignatureFilter, RemovesTheElementAndTheRegionUpToTheClosingComment) {
    const auto filter = comment_filter();
    test::FakeRequestContext context;
    // The first field names the rule a row is about and is printed when that row fails; the other
    // two are the page going in and the page that must come out.
    struct Case {
        const char* what;
        std::string page;
        std::string expected;
    };
    // In the nested case the first </div> lowers the depth from 2 to 1 and only the second ends
    // the element, so "b" goes too and "c" stays. For the limit, tokens(79) makes the closing
    // comment the 80th token after the image and the region is removed; tokens(80) makes it the
    // 81st, and only the image goes. A noscript is taken along only directly after a script and
    // only once.
    const std::vector<Case> cases = {
        {"a div between the comments", "<p>a</p><!-- begin adcode --><div class=ad>ad <b>x</b></div><!-- end adcode -->"
                                       "<p>b</p>",
         "<p>a</p><!-- begin adcode --><!-- end adcode --><p>b</p>"},
        {"texts and comments before the element go, and what stands before the closing comment",
         "<!-- adcode -->\n<!-- note -->\n<div>ad</div>\n<p>more</p>\n<!-- /adcode -->after",
         "<!-- adcode --><!-- /adcode -->after"},
        {"a style element before the element goes with it",
         "<!-- begin adcode --><style>.ad { color: red }</style><div>ad</div><!-- end of adcode -->b",
         "<!-- begin adcode --><!-- end of adcode -->b"},
        {"an image is a whole element", "<!-- begin adcode --><img src=ad.gif><p>x</p><!-- end adcode -->",
         "<!-- begin adcode --><!-- end adcode -->"},
        {"without a closing comment only the element goes", "<!-- begin adcode --><img src=ad.gif><p>x</p>",
         "<!-- begin adcode --><p>x</p>"},
        {"nested elements of the same name", "<!-- adcode --><div><div>a</div>b</div>c", "<!-- adcode -->c"},
        {"a body tag ends the removal", "<!-- adcode -->text<!-- c --><body><p>x</p>",
         "<!-- adcode --><body><p>x</p>"},
        {"an end tag ends the removal", "<div><!-- adcode -->text</div>rest", "<div><!-- adcode --></div>rest"},
        {"a script and the noscript after it",
         "<!-- begin adcode --><script>ad()</script>\n<noscript><img src=ad></noscript><p>keep</p>",
         "<!-- begin adcode --><p>keep</p>"},
        {"a second noscript stays",
         "<!-- begin adcode --><script>ad()</script><noscript>1</noscript><noscript>2</noscript>",
         "<!-- begin adcode --><noscript>2</noscript>"},
        {"a noscript after a div stays", "<!-- begin adcode --><div>ad</div><noscript>n</noscript>",
         "<!-- begin adcode --><noscript>n</noscript>"},
        {"a closing comment inside an open element ends the search",
         "<!-- begin adcode --><img><div>x<!-- end adcode --></div>y",
         "<!-- begin adcode --><div>x<!-- end adcode --></div>y"},
        {"a closing comment after a tracked element", "<!-- begin adcode --><img><table><tr><td>x</td></tr></table>"
                                                      "<!-- end adcode -->y",
         "<!-- begin adcode --><!-- end adcode -->y"},
        {"an opening comment ends the search and opens a region of its own",
         "<!-- begin adcode --><img><p>x<!-- begin other --><img><i>y<!-- end other -->z",
         "<!-- begin adcode --><p>x<!-- begin other --><!-- end other -->z"},
        {"an opening comment right after the element", "<!-- adcode --><img><!-- other --><img>x",
         "<!-- adcode --><!-- other -->x"},
        {"the closing comment of another signature does not close",
         "<!-- begin adcode --><img>x<!-- end other -->y", "<!-- begin adcode -->x<!-- end other -->y"},
        {"a signature followed by end opens nothing", "<!-- adcode end --><div>x</div>",
         "<!-- adcode end --><div>x</div>"},
        {"the 80th token after the element may be the closing comment",
         "<!-- adcode --><img>" + tokens(79) + "<!-- end adcode -->", "<!-- adcode --><!-- end adcode -->"},
        {"the 81st may not", "<!-- adcode --><img>" + tokens(80) + "<!-- end adcode -->",
         "<!-- adcode -->" + tokens(80) + "<!-- end adcode -->"},
        {"a closing comment before the element has begun: what was held passes",
         "<!-- begin adcode -->text<!-- end adcode -->rest", "<!-- begin adcode -->text<!-- end adcode -->rest"},
        {"a closing comment before the element has ended",
         "<!-- begin adcode --><div>ad<!-- end adcode --><p>rest", "<!-- begin adcode --><div>ad<!-- end adcode --><p>rest"},
        {"an element that never ends passes", "<!-- begin adcode --><div>ad<p>rest",
         "<!-- begin adcode --><div>ad<p>rest"},
        {"an opening comment at the end", "x<!-- adcode -->", "x<!-- adcode -->"},
        {"other comments pass", "<!-- hello --><div>x</div>", "<!-- hello --><div>x</div>"},
    };
    // All pages go through the same filter object and context, so a hold-back left over from one
    // page must not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(test::same_at_every_cut(*filter, context, c.page, c.expected)) << c.page;
    }
}

TEST(CommentSignatureFilter, LogsTheOpeningCommentAndHandsOnWhatOutgrowsTheBudget) {
    // The log has to be in place before the first page runs, because the records are read from it
    // right after.
    test::CrunchLogFile log;
    const auto filter = comment_filter(true);
    test::FakeRequestContext context;
    EXPECT_EQ(test::page_through(*filter, context, "<!-- Begin AdCode --><div>x</div>"), "<!-- Begin AdCode -->");
    // The record quotes the comment as the page spells it, down to the space at its end, while the
    // match line gives the signature as it was configured.
    EXPECT_NE(log.text().find("deleted         = Begin AdCode \r\nmatch           = adcode\r\n"), std::string::npos)
        << log.text();

    // An element longer than the budget is handed on unchanged.
    std::string element = "<div>";
    // The loop alone reaches the token limit; the div's own two tags bring the element to two
    // tokens over it. The filter has then removed nothing, so the page must come out whole.
    for (std::size_t i = 0; i < TokenHoldBack::max_tokens; ++i) element += "<br>";
    element += "</div>";
    EXPECT_EQ(test::page_through(*filter, context, "<!-- adcode -->" + element + "x"),
              "<!-- adcode -->" + element + "x");
    // So is a region between the element and the closing comment that is longer than it.
    const std::string big = "<p>" + std::string(TokenHoldBack::max_bytes, 'y') + "</p>";
    EXPECT_EQ(test::page_through(*filter, context, "<!-- adcode --><img>" + big + "<!-- end adcode -->"),
              "<!-- adcode -->" + big + "<!-- end adcode -->");
}

}  // namespace
}  // namespace kelp
