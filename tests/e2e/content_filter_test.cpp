// The Content Filter through the built proxy, with a category file of its own: in block mode
// a page whose text classifies into the filter's category is answered by the action, and
// from then on every request to its host before anything goes upstream; in censor mode
// curl and Chromium get the page without its category words, in highlight mode with them
// marked and counted at the end. A page without such words passes byte for byte, and a page
// that the origin sends in pieces reaches the client piece by piece in every mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/chromium_client.h"
#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/paused_transfer.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;
using test::OriginRequest;

constexpr int kCurlEmptyReply = 52;

// Five strong words reach the category's minimum score.
const char* const kCategories =
    "category = Gambling\r\nwords = casino! poker! roulette! jackpot! blackjack!\r\n"
    "category = News\r\nwords = headline!\r\n";
const std::string kGamblingPage =
    "<html><head><title>casino</title></head><body><p>casino poker roulette jackpot blackjack</p>"
    "<script>document.title = 'casino night';</script></body></html>\n";
const std::string kCensoredPage =
    "<html><head><title>casino</title></head><body><p>****** ***** ******** ******* *********</p>"
    "<script>document.title = '****** night';</script></body></html>\n";
const std::string kInnocentPage =
    "<html><head><title>Plain</title></head><body><p>Nothing here &amp; more.</p></body></html>\n";
const test::HeaderList kHtml = {{"Content-Type", "text/html"}};

class ContentFilterThroughProxy : public test::ProxyTest {
protected:
    // The proxy with a Content Filter of the Gambling category in the mode, with the action.
    void start_in(const std::string& mode, const std::string& action = "disconnect") {
        test::write_file(categories, kCategories);
        test::FiltersFile file;
        file.section("Content Filter")
            .line("name", "Gambling words")
            .line("enabled", "true")
            .line("logging", "true")
            .line("include", "*")
            .line("category", "Gambling")
            .line("mode", mode)
            .line("action", action);
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\ncategory_file = " + categories + "\nfilter_file = " +
                    filters);
    }
    std::size_t requests_for(const std::string& target) {
        std::size_t count = 0;
        for (const OriginRequest& request : origin.requests()) count += request.target == target;
        return count;
    }

    HttpOrigin origin{[](const OriginRequest& request) {
        const bool gambling = request.target.starts_with("/dir/tables");
        return test::reply_with(gambling ? kGamblingPage : kInnocentPage, OriginReply::Framing::length, kHtml);
    }};
    test::ScratchDirectory scratch;
    std::string categories = scratch.file("categories.cfg");
    std::string filters = scratch.file("filters.cfg");
};

TEST_F(ContentFilterThroughProxy, BlockModeAnswersAPageOfTheCategoryAndThenItsHost) {
    start_in("block", "redirect");
    const CurlResult innocent = through_proxy({origin.url("/innocent.html")});
    EXPECT_EQ(innocent.status(), 200) << innocent.errors;
    EXPECT_EQ(innocent.body, kInnocentPage);

    // Classified from its start, the page goes to the null page, none of it to the client.
    const CurlResult page = through_proxy({origin.url("/dir/tables.html")});
    EXPECT_EQ(page.status(), 302) << page.errors;
    EXPECT_EQ(page.header("Location"), proxy().url("/null.html"));
    EXPECT_EQ(page.body.find("casino"), std::string::npos);

    // The host has the category now: its requests are answered before they go upstream.
    const CurlResult again = through_proxy({origin.url("/innocent.html")});
    EXPECT_EQ(again.status(), 302) << again.errors;
    EXPECT_EQ(requests_for("/innocent.html"), 1u) << "the origin saw the second request";
    const std::string actions = test::read_file(proxy().folder() + "/logs/crunch.log");
    EXPECT_NE(actions.find("filter          = Gambling words\r\n"), std::string::npos) << actions;

    // Disconnecting, the client gets no answer at all.
    start_in("block", "disconnect");
    const CurlResult closed = through_proxy({origin.url("/dir/tables2.html")});
    EXPECT_EQ(closed.exit_code, kCurlEmptyReply) << closed.errors;
    EXPECT_TRUE(closed.body.empty());
}

TEST_F(ContentFilterThroughProxy, CensorModeOverwritesTheWordsAndLeavesInnocentPagesAlone) {
    start_in("censor");
    const CurlResult got = through_proxy({origin.url("/dir/tables.html"), origin.url("/innocent.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 2u);
    EXPECT_EQ(got.body, kCensoredPage + kInnocentPage);

    KELP_SKIP_WITHOUT_CHROMIUM();
    const test::ProgramResult browser = test::run_chromium(proxy().address(), scratch.file("profile"),
                                                           {"--dump-dom", origin.url("/dir/tables.html")});
    EXPECT_EQ(browser.exit_code, 0) << browser.err;
    const std::string& dom = browser.out;
    // The script that sets the title ran censored.
    EXPECT_NE(dom.find("<title>****** night</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<p>****** ***** ******** ******* *********</p>"), std::string::npos) << dom;
    for (const char* word : {"casino", "poker", "roulette", "jackpot", "blackjack"})
        EXPECT_EQ(dom.find(word), std::string::npos) << word << " in " << dom;
}

TEST_F(ContentFilterThroughProxy, HighlightModeMarksTheWordsAndEndsThePageWithTheirCounts) {
    start_in("highlight");
    const CurlResult innocent = through_proxy({origin.url("/innocent.html")});
    EXPECT_EQ(innocent.body, kInnocentPage) << "no word, no table";

    KELP_SKIP_WITHOUT_CHROMIUM();
    const test::ProgramResult browser = test::run_chromium(proxy().address(), scratch.file("profile"),
                                                           {"--dump-dom", origin.url("/dir/tables.html")});
    EXPECT_EQ(browser.exit_code, 0) << browser.err;
    const std::string& dom = browser.out;
    const std::string span = "<span style=\"{color:red;background-color:yellow;}\">";
    for (const char* word : {"casino", "poker", "roulette", "jackpot", "blackjack"})
        EXPECT_NE(dom.find(span + word + "</span>"), std::string::npos) << word << " in " << dom;
    // The script was not marked: it ran and set the title.
    EXPECT_NE(dom.find("<title>casino night</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("summary=\"Word counts\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("Filter “Gambling words” summary"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<font color=\"black\">roulette</font></td><td align=\"right\" width=\"30\">"
                       "<font color=\"black\">1</font>"),
              std::string::npos)
        << dom;
}

// The origin sends the head and the start of the page, then waits until the client has
// had that start; only then it sends the rest.
TEST_F(ContentFilterThroughProxy, APageInPiecesReachesTheClientAsItComes) {
    struct Case {
        const char* mode;
        std::string first_out;
    } cases[] = {
        {"block", "<html><body><p>Play casino and poker "},
        {"censor", "<html><body><p>Play ****** and ***** "},
        {"highlight",
         "<html><body><p>Play <span style=\"{color:red;background-color:yellow;}\">casino</span> and "
         "<span style=\"{color:red;background-color:yellow;}\">poker</span> "},
    };
    const std::string first = "<html><body><p>Play casino and poker ";
    const std::string second = "tonight</p></body></html>\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start_in(c.mode);
        test::PausedTransfer transfer;
        ASSERT_TRUE(transfer.start(proxy().port(), transfer.url("/page.html"), "text/html",
                                   first.size() + second.size(), first));
        test::PausedClient& client = transfer.client();
        ASSERT_TRUE(client.read_head());
        EXPECT_EQ(client.response().status(), 200);
        EXPECT_EQ(client.read_body(c.first_out.size()), c.first_out) << "the start was held back";
        ASSERT_TRUE(transfer.send(second));
        const std::string& body = client.read_body(std::string::npos);
        EXPECT_TRUE(body.starts_with(c.first_out + "tonight</p></body></html>\n")) << body;
    }
}

}  // namespace
}  // namespace kelp
