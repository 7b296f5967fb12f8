// The three detection stages at the head of a transaction's chains: a "PICS-Label" header,
// the rating meta tags of a page, and the first 20480 bytes of a body, which give the
// body's kind, classify a page without a category and lose one wiki script's
// frame-breaking statement without changing their length.
#include "filtering/categories/category_detection.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filtering/categories/category_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/chains/raw_filter_chain.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/fake_request_context.h"
#include "support/filter_pages.h"
#include "support/html_lexing.h"
#include "support/pausing_stream.h"

namespace kelp {
namespace {

using test::FakeRequestContext;

// Runs each detection stage alone and checks two results: the category left in the request context
// and the one stored in the cache for the host. The header stage gets a response directly, the
// HTML stage sits in an HtmlFilterChain, and the body stage reads its input through a
// RawFilterChain and classifies with a database. Apart from the blanked script statement, what
// goes in has to come out unchanged. Header and HTML rows build a new context and cache each time;
// the body tests share the fixture's, so their loops set again whatever an earlier row could have
// left behind.
const std::string kSafeSurfAdult = "(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (SS~~000 8))";
// The rating decides the category: "ss~~000 8" gives Adult, "ss~~00a 2" gives Gambling. The label
// above writes "SS" in capitals, so the case of a rating name must not matter.
const std::string kSafeSurfGambling = "(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~00a 2))";

std::string cached(CategoryCache& cache, std::string_view host) {
    std::string category;
    return cache.get(host, category) ? category : "(none)";
}

TEST(CategoryDetectHeader, APicsLabelHeaderRatesThePageAndItsHost) {
    struct Case {
        std::string label;
        std::string category;
        std::string cached_host;
    };
    // An empty category means the label is refused, and then no host is cached. The last three
    // rows are a service address with https instead of http, a label without its closing brackets,
    // and a response without the header.
    const Case cases[] = {
        {kSafeSurfAdult, "Adult", "www.example.com"},
        {kSafeSurfGambling, "Gambling", "www.example.com"},
        // Another site under the page's own domain takes the rating; a foreign one does not.
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l for \"http://shop.example.com/\" r (ss~~000 8))",
         "Adult", "shop.example.com"},
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l for \"http://bank.example/\" r (ss~~000 8))",
         "Adult", "www.example.com"},
        {"(PICS-1.1 \"https://www.classify.org/safesurf/\" l r (ss~~000 8))", "", ""},
        {"(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (ss~~000 8", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        CategoryCache cache;
        FakeRequestContext context("http://www.example.com/page.html");
        CategoryDetectHeaderInstance stage(context, &cache);
        HttpResponse response;
        response.set_header("Content-Type", "text/html");
        if (!c.label.empty()) response.set_header("PICS-Label", c.label);
        const std::size_t headers = response.fields().size();
        stage.process(response);
        EXPECT_EQ(context.content_category(), c.category) << c.label;
        // The count shows that a rating is stored under one host only: the shop's label leaves the
        // page's own host out, and the foreign label adds nothing for "bank.example".
        EXPECT_EQ(cache.size(), c.cached_host.empty() ? 0u : 1u) << c.label;
        if (!c.cached_host.empty()) {
            EXPECT_EQ(cached(cache, c.cached_host), c.category) << c.label;
        }
        // Compares both ways: the line has to be there for a rated page and missing for an unrated
        // one.
        EXPECT_EQ(log.has_line_ending("DEBUG: PICS-label category: " + c.category), !c.category.empty());
        EXPECT_EQ(response.fields().size(), headers) << "the response passes unchanged";
        EXPECT_EQ(stage.action(), ChainAction::none);
    }
}

TEST(CategoryDetectHtml, RatingMetaTagsAndPicsLabelsOfThePage) {
    struct Case {
        std::string tag;
        std::string category;
    };
    // The value only has to contain "adult" or "mature" in any case, and the name only has to
    // contain "rating". The http-equiv name must match as a whole, which is why "PICS-Labels"
    // gives nothing, and a label from another rating service is ignored.
    const Case cases[] = {
        {"<meta name=\"rating\" content=\"mature\">", "Adult"},
        {"<META NAME=\"RATING\" CONTENT=\"Adult Only\"/>", "Adult"},
        {"<meta name=x-Rating-label content=\"for MATURE audiences\">", "Adult"},
        {"<meta name=\"RATING\" content=\"General\">", ""},
        // A rating name decides alone: its http-equiv is not read then.
        {"<meta name=rating content=general http-equiv=PICS-Label content='" + kSafeSurfAdult + "'>", ""},
        {"<meta http-equiv=\"pics-label\" content='" + kSafeSurfAdult + "'>", "Adult"},
        {"<meta http-equiv=\"PICS-Label\" content='" + kSafeSurfGambling + "'>", "Gambling"},
        {"<meta http-equiv=\"PICS-Labels\" content='" + kSafeSurfAdult + "'>", ""},
        {"<meta http-equiv=\"PICS-Label\" content='(PICS-1.1 \"http://x.example/\" l r (ss~~000 8))'>", ""},
        // Only start tags named meta.
        {"</meta name=rating content=adult>", ""},
        {"<metadata name=rating content=adult>", ""},
        {"<!-- <meta name=rating content=adult> -->", ""},
        {"<p>rating: adult</p>", ""},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        CategoryCache cache;
        FakeRequestContext context("http://www.example.com/page.html");
        HtmlFilterChain chain;
        chain.append(std::make_unique<CategoryDetectHtmlInstance>(context, &cache));
        const std::string page = "<html><head>" + c.tag + "<title>t</title></head><body>x</body></html>";
        EXPECT_EQ(test::page_through(chain, page), page) << "every token passes unchanged";
        EXPECT_EQ(context.content_category(), c.category) << c.tag;
        EXPECT_EQ(cached(cache, "www.example.com"), c.category.empty() ? "(none)" : c.category) << c.tag;
        EXPECT_EQ(chain.action(), ChainAction::none);
    }
}

// A category whose five strong words reach its minimum score (100 %), and one that is
// never reached.
const char* const kCategories =
    "category = Gambling\nwords = casino! poker! roulette! jackpot! blackjack!\n"
    "category = Sports\nmin_score = 1000\nwords = football!\n";
// Five strong words at 16 points each make 80, and the default min_score of 10 needs 80: 100 * 80
// / 80 = 100, just enough. Taking one word away leaves 64 points, a score of 80 and no category.
const std::string kGamblingText = "<p>casino poker roulette jackpot blackjack</p>\n";

// The body through a raw chain that starts with the body stage, as the relay reads it.
class CategoryDetectBody : public ::testing::Test {
protected:
    // The database is built on the fixture's cache, so a category the body stage finds can be
    // looked up there under the page's host.
    CategoryDetectBody() : database(&cache) {
        MemoryStream file{std::string(kCategories)};
        database.load(file);
    }

    // The whole body has come from the server.
    std::string through_stage(const std::string& body) {
        test::PatternedReadStream input(body);
        RawFilterChain chain;
        chain.set_input(&input);
        chain.append(std::make_unique<CategoryDetectBodyInstance>(context, &database));
        // Holds even though the stage can blank a statement in a script, because the body keeps
        // its length.
        EXPECT_FALSE(chain.changes_body());
        std::string out = test::body_through(chain);
        EXPECT_EQ(chain.action(), ChainAction::none);
        return out;
    }

    CategoryCache cache;
    CategoryDatabase database;
    // One context serves all rows of a table. The path has no extension, and the rows set the kind
    // they start from themselves.
    FakeRequestContext context{"http://www.example.com/dir/page"};
};

TEST_F(CategoryDetectBody, TheKindOfTheBodyFromItsFirstBytes) {
    // The length 13 is given because the header contains zero bytes; without it the string would
    // end after "GIF89a" and the first byte of the width.
    const std::string gif = std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13) + std::string(100, '\0');
    const std::string text = "Just some plain words of text,\nline after line of them.\n";
    const std::string binary = std::string("\x01\x02\x03", 3) + std::string(60, 'x');
    struct Case {
        const char* name;
        FileKind before;
        std::string body;
        FileKind after;
    };
    // Each row gives the kind known before the body is read and the kind expected after. In the
    // "short" row the six signature bytes are there, but a body of that size is not judged, so Png
    // stays.
    const Case cases[] = {
        {"gif", FileKind::Unknown, gif, FileKind::Gif},
        // A specific kind replaces the one the URL suggested.
        {"gif named jpeg", FileKind::Jpeg, gif, FileKind::Gif},
        {"text", FileKind::Unknown, text, FileKind::Text},
        // Text and Binary never replace a specific kind found before.
        {"text named gif", FileKind::Gif, text, FileKind::Gif},
        {"binary named text", FileKind::Text, binary, FileKind::Text},
        {"binary", FileKind::Binary, binary, FileKind::Binary},
        // Too short to tell: nothing changes.
        {"short", FileKind::Png, "GIF89a", FileKind::Png},
        {"empty", FileKind::Unknown, "", FileKind::Unknown},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        context.set_file_kind(c.before);
        EXPECT_EQ(through_stage(c.body), c.body) << c.name;
        EXPECT_EQ(context.file_kind(), c.after) << c.name;
        // The line names the kind that holds after the stage has run, and is written even when the
        // body changed nothing or was empty.
        EXPECT_TRUE(log.has_line_ending("DEBUG: File type " + std::string(file_kind_name(c.after)) +
                                        ": http://www.example.com/dir/page"))
            << c.name;
    }
}

TEST_F(CategoryDetectBody, PagesWithoutCategoryAreClassifiedOnTheirFirst20KiB) {
    // Fills the judged part exactly: text put after it starts at the first byte that is no longer
    // read.
    const std::string padding(CategoryDetectBodyInstance::kLimit, ' ');
    struct Case {
        const char* name;
        ContentType content;
        std::string category_before;
        std::string body;
        std::string category;
    };
    // In the last row the padding is cut by the 47 bytes of the text, so 20433 spaces and the text
    // end exactly at byte 20480. One row earlier the same words start at that byte and are missed.
    const Case cases[] = {
        {"html page", content_type::text_html, "", "<html><body>" + kGamblingText, "Gambling"},
        // The body says it is HTML where the server did not.
        {"html kind", content_type::any, "", "<html><body>" + padding.substr(0, 30) + kGamblingText,
         "Gambling"},
        {"one word short", content_type::text_html, "", "<p>casino poker roulette jackpot</p>\n", ""},
        {"plain text", content_type::text_plain, "", "Some text.\n" + kGamblingText, ""},
        // A category found before (the host's, a PICS label) stays.
        {"rated before", content_type::text_html, "Adult", kGamblingText, "Adult"},
        // Words after the first 20480 bytes are not read.
        {"words too late", content_type::text_html, "", padding + kGamblingText, ""},
        {"words just in time", content_type::text_html, "",
         padding.substr(kGamblingText.size()) + kGamblingText, "Gambling"},
    };
    for (const Case& c : cases) {
        // All rows use the same host, so a category stored by an earlier row would be found again
        // here.
        cache.clear();
        // Needed because Text does not replace a specific kind: the Html found in one row would
        // stay and make the later plain text row look like a page.
        context.set_file_kind(FileKind::Unknown);
        context.response_kind = c.content;
        context.set_content_category(c.category_before);
        EXPECT_EQ(through_stage(c.body), c.body) << c.name;
        EXPECT_EQ(context.content_category(), c.category) << c.name;
        // Only a category the stage found itself goes into the cache. The "Adult" set beforehand
        // stays in the context, but is not stored for the host.
        const bool classified = c.category_before.empty() && !c.category.empty();
        EXPECT_EQ(cached(cache, "www.example.com"), classified ? c.category : "(none)") << c.name;
    }
}

TEST_F(CategoryDetectBody, TheWikiScriptLosesItsFrameBreakerAndKeepsItsLength) {
    const std::string breaker(CategoryDetectBodyInstance::kFrameBreaker);
    // The last character stays a semicolon, so the "if" in front keeps an empty statement as its
    // body. With spaces alone it would take the function that follows as its body.
    const std::string blanked = std::string(breaker.size() - 1, ' ') + ";";
    const std::string script = "var a = 1;\nif (top != self) " + breaker + "\nfunction f() {}\n";
    std::string fixed = script;
    fixed.replace(fixed.find(breaker), breaker.size(), blanked);
    struct Case {
        const char* name;
        ContentType content;
        const char* url;
        std::string body;
        std::string out;
    };
    // The stage needs both a script content type and a path that ends in the script's name. A
    // query after the name does not matter, while "wikibits.js.old" is another file.
    const Case cases[] = {
        {"script", content_type::javascript, "http://wiki.example/skins/common/wikibits.js", script, fixed},
        // Only the first statement, and only within the first 20480 bytes.
        {"twice", content_type::javascript, "http://wiki.example/wikibits.js", script + breaker,
         fixed + breaker},
        {"too late", content_type::javascript, "http://wiki.example/wikibits.js",
         std::string(CategoryDetectBodyInstance::kLimit, ' ') + script,
         std::string(CategoryDetectBodyInstance::kLimit, ' ') + script},
        {"other script", content_type::javascript, "http://wiki.example/wikibits.js.old", script, script},
        {"query", content_type::javascript, "http://wiki.example/wikibits.js?x=1", script, fixed},
        {"not a script", content_type::text_plain, "http://wiki.example/wikibits.js", script, script},
    };
    for (const Case& c : cases) {
        // The script is recognised by the address in the context, so it has to be set before the
        // stage is built and run.
        context.url = Url(c.url);
        context.response_kind = c.content;
        const std::string out = through_stage(c.body);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(out.size(), c.body.size()) << c.name;
    }
}

TEST_F(CategoryDetectBody, ALongBodyPassesWholeAfterItsFirstPart) {
    std::string body = "<html><body>" + kGamblingText;
    // Numbered lines make each piece of the body different, so a lost, repeated or swapped block
    // shows in the comparison. At 300000 bytes most of the body comes after the part the stage
    // holds back.
    for (int i = 0; body.size() < 300000; ++i) body += "<p>line " + std::to_string(i) + "</p>\n";
    context.response_kind = content_type::text_html;
    EXPECT_EQ(through_stage(body), body);
    EXPECT_EQ(context.file_kind(), FileKind::Html);
    EXPECT_EQ(context.content_category(), "Gambling");
}

TEST_F(CategoryDetectBody, APageThatComesInPiecesIsJudgedOnWhatCameBeforeThePause) {
    context.response_kind = content_type::text_html;
    const std::string head = "<html><head><title>Tables</title></head><body>\n<p>casino poker</p>\n";
    const std::string rest = "<p>roulette jackpot blackjack</p></body></html>\n";
    test::PausingStream input({head, rest});
    RawFilterChain chain;
    chain.set_input(&input);
    chain.append(std::make_unique<CategoryDetectBodyInstance>(context, &database));
    chain.start();
    // Starting the chain makes the stage read ahead. It has to stop at the pause and judge the
    // first piece, or a slow server would hold up a page that has partly arrived.
    EXPECT_FALSE(input.waited()) << "the stage holds back only what has come";
    char buffer[4096];
    // The read returns exactly the first piece, less than the buffer could take, so the held bytes
    // are passed on without waiting for more.
    ASSERT_EQ(chain.output().read(buffer, sizeof buffer), head.size());
    EXPECT_EQ(context.file_kind(), FileKind::Html);
    // Two of the five words have come: 32 of 80 points, a score of 40. The other three are still
    // in the second piece.
    EXPECT_EQ(context.content_category(), "");
    // Releases the second piece; the next read must then return just that piece, with nothing of
    // the first repeated.
    input.arrive();
    ASSERT_EQ(chain.output().read(buffer, sizeof buffer), rest.size());
    EXPECT_EQ(std::string(buffer, rest.size()), rest);
}

}  // namespace
}  // namespace kelp
