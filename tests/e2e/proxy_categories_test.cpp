// The built proxy giving hosts their content category as pages pass: a page whose text
// scores for a category puts its host into data/categorycache, a "PICS-Label" header
// rates its host, and then a Blacklist of that category ("@name") blocks the host's next
// request and a whitelist item of it exempts the request from filtering.
// With filtering on, the installed documentation pages still arrive byte for byte, and a
// wiki script keeps its Content-Length while it loses its frame-breaking statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;

using test::CurlResult;
using test::HttpOrigin;
using test::read_file;
using test::write_file;
using Framing = test::OriginReply::Framing;

// Five strong words reach the category's minimum score.
const char* const kCategories =
    "category = Gambling\r\nwords = casino! poker! roulette! jackpot! blackjack!\r\n"
    "category = News\r\nwords = headline!\r\n";
// The page holds each of the five Gambling words once and no News word, so Gambling is the
// category that scores.
const std::string kGamblingPage =
    "<html><head><title>Tables</title></head><body><p>casino poker roulette jackpot blackjack</p>"
    "</body></html>\n";
// It contains none of the category words. A host that gets a category after serving only this page
// must have it from a header.
const std::string kPlainPage =
    "<html><head><title>Plain</title></head><body><p>Nothing here.</p></body></html>\n";
const test::HeaderList kHtml = {{"Content-Type", "text/html"}};
// The quotes belong to the header value. The tests expect this label to rate a host Adult and to
// reach the client unchanged.
const std::string kAdultLabel = "(PICS-1.1 \"http://www.classify.org/safesurf/\" l r (SS~~000 8))";

// The proxy is not started in a SetUp here, because each test has its own whitelist and some must
// first write a filters file. A test calls start_with_whitelist, or start_proxy for the shipped
// categories, before it sends a request.
class ProxyCategories : public test::ProxyTest {
protected:
    // The proxy with filtering on, the test's categories, a whitelist of these lines and
    // further settings.
    void start_with_whitelist(const std::string& whitelist, const std::string& settings = "") {
        // Both files are on disk before the proxy that is pointed to them starts.
        write_file(categories, kCategories);
        write_file(whitelist_file, whitelist);
        // The further settings come last, after a line break, so a caller passes whole "key =
        // value" lines and needs no break in front.
        start_proxy("filtering = true\ncategory_file = " + categories + "\nwhitelist_file = " +
                        whitelist_file + "\n" + settings,
                    true);
    }
    std::string cache_file() { return proxy().folder() + "/data/categorycache"; }
    bool logged(const std::string& text) { return proxy().log().find(text) != std::string::npos; }

    // Members are initialised in the order of their declaration, and the three paths below call
    // scratch.file(), so the directory has to stay first.
    test::ScratchDirectory scratch;
    std::string categories = scratch.file("categories.cfg");
    std::string whitelist_file = scratch.file("whitelist.cfg");
    std::string filters = scratch.file("filters.cfg");
};

// A filtered page goes out chunked; a page that passes unfiltered keeps its Content-Length.
bool filtered(const test::ResponseHead& head) { return head.header("Content-Length").empty(); }

TEST_F(ProxyCategories, AScoredPageGivesItsHostACategoryThatReachesTheCacheFile) {
    start_with_whitelist("");
    HttpOrigin origin([](const test::OriginRequest& request) {
        // Both choices are constants of the file, so the reference binds to one of them without a
        // copy and stays valid.
        const std::string& page = request.target == "/tables.html" ? kGamblingPage : kPlainPage;
        return test::reply_with(page, Framing::length, kHtml);
    });
    // The page without category words goes first. It comes from the same host as the scoring page,
    // and must neither stop nor replace the category that the second one gives.
    const CurlResult got = through_proxy({origin.url("/plain.html"), origin.url("/tables.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.body, kPlainPage + kGamblingPage);
    EXPECT_TRUE(logged("DEBUG: Category Gambling scored 100%")) << proxy().log();
    EXPECT_TRUE(logged("INFO: Content category: Gambling"));
    // The cache is saved by its periodic pass, at most a minute after the start.
    ASSERT_TRUE(test::wait_until(
        [&] { return read_file(cache_file()).starts_with("127.0.0.1: Gambling @"); }, 110000))
        << read_file(cache_file());
    const std::string line = read_file(cache_file());
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_TRUE(line.ends_with("\r\n")) << line;
}

TEST_F(ProxyCategories, TheWhitelistExemptsAHostOnceItsPageScored) {
    // The item names a category and not a host, so it matches nothing until a page has scored. The
    // two requests therefore have to run in this order, the first one giving the host its
    // category.
    start_with_whitelist("include = @Gambling\r\n");
    HttpOrigin origin(test::always(test::reply_with(kGamblingPage, Framing::length, kHtml)));
    const CurlResult got = through_proxy({origin.url("/a.html"), origin.url("/b.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    // The checks below index both heads, so a missing answer ends the test here.
    ASSERT_EQ(got.heads.size(), 2u);
    EXPECT_TRUE(filtered(got.heads[0])) << "the host had no category yet";
    EXPECT_FALSE(filtered(got.heads[1])) << "the host is a Gambling host now";
    EXPECT_EQ(got.heads[1].header("Content-Length"), std::to_string(kGamblingPage.size()));
    EXPECT_EQ(got.body, kGamblingPage + kGamblingPage);
}

TEST_F(ProxyCategories, APicsLabelHeaderRatesTheHost) {
    start_with_whitelist("include = @Adult\r\n");
    HttpOrigin origin([](const test::OriginRequest& request) {
        test::HeaderList headers = kHtml;
        // Only the middle one of the three requests gets the label, which shows the host before,
        // during and after its rating.
        if (request.target == "/rated.html") headers.emplace_back("PICS-Label", kAdultLabel);
        return test::reply_with(kPlainPage, Framing::length, headers);
    });
    const CurlResult got =
        through_proxy({origin.url("/plain.html"), origin.url("/rated.html"), origin.url("/next.html")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 3u);
    EXPECT_TRUE(filtered(got.heads[0]));
    // The answer that carries the label is itself still filtered: a rating counts from the host's
    // next request on.
    EXPECT_TRUE(filtered(got.heads[1]));
    EXPECT_EQ(got.heads[1].header("PICS-Label"), kAdultLabel) << "the label goes on to the browser";
    EXPECT_FALSE(filtered(got.heads[2])) << "the label rated the host Adult";
    EXPECT_TRUE(logged("DEBUG: PICS-label category: Adult")) << proxy().log();
    EXPECT_EQ(got.body, kPlainPage + kPlainPage + kPlainPage);
}

// A filters file of one Blacklist that blocks the hosts of a category.
std::string category_blacklist(const std::string& category) {
    // For "Gambling" this gives a section named "Gambling hosts" with the item "@Gambling". The
    // "@" makes it match the category of a host instead of its name.
    test::FiltersFile file;
    file.section("Blacklist")
        .line("name", category + " hosts")
        .line("enabled", "true")
        .line("include", "@" + category);
    return file.text();
}

TEST_F(ProxyCategories, ABlacklistOfTheCategoryBlocksTheHostsNextRequest) {
    // The filters file is written first because start_with_whitelist starts the proxy with a
    // setting that names it.
    write_file(filters, category_blacklist("Gambling"));
    start_with_whitelist("", "filter_file = " + filters);
    HttpOrigin origin(test::always(test::reply_with(kGamblingPage, Framing::length, kHtml)));
    // The two requests run in separate curl calls, so that each has its own exit code and body to
    // check.
    const CurlResult first = through_proxy({origin.url("/a.html")});
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(first.body, kGamblingPage) << "the host had no category yet";
    // The Blacklist closes the connection without an answer.
    const CurlResult next = through_proxy({origin.url("/b.html")});
    // 52 is curl's code for a server that closed the connection without sending anything.
    EXPECT_EQ(next.exit_code, 52) << next.errors;
    EXPECT_EQ(next.body, "");
    EXPECT_EQ(origin.requests().size(), 1u) << "nothing was sent to the origin";
}

TEST_F(ProxyCategories, ABlacklistOfTheCategoryBlocksAHostThatAPicsLabelRated) {
    // The page has no category words, so the block of the second request can only come from the
    // label.
    write_file(filters, category_blacklist("Adult"));
    start_with_whitelist("", "filter_file = " + filters);
    test::HeaderList headers = kHtml;
    headers.emplace_back("PICS-Label", kAdultLabel);
    HttpOrigin origin(test::always(test::reply_with(kPlainPage, Framing::length, headers)));
    const CurlResult first = through_proxy({origin.url("/a.html")});
    EXPECT_EQ(first.body, kPlainPage) << first.errors;
    const CurlResult next = through_proxy({origin.url("/b.html")});
    EXPECT_EQ(next.exit_code, 52) << next.errors;
    // The one recorded request is the first, for /a.html; the blocked one did not get as far as
    // the origin.
    EXPECT_EQ(origin.requests().size(), 1u);
}

// The same text is served under two paths. Only the wiki's own script path is expected to lose the
// statement, while /w/other.js shows that the content alone does not trigger the change.
TEST_F(ProxyCategories, TheWikiScriptKeepsItsLength) {
    start_with_whitelist("");
    const std::string breaker = "window.top.location = window.location;";
    const std::string script = "var a = 1;\nif (window.top != window) " + breaker + "\n";
    std::string blanked = script;
    // The statement has 38 characters. The first 37 become spaces and the semicolon stays, so the
    // length is unchanged and the "if" before it still has an empty statement to govern.
    blanked.replace(blanked.find(breaker), breaker.size() - 1, breaker.size() - 1, ' ');
    HttpOrigin origin(
        test::always(test::reply_with(script, Framing::length, {{"Content-Type", "text/javascript"}})));
    const CurlResult got =
        through_proxy({origin.url("/w/skins/common/wikibits.js"), origin.url("/w/other.js")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), 2u);
    // The declared length can stay only because blanking replaces characters one for one.
    EXPECT_EQ(got.heads[0].header("Content-Length"), std::to_string(script.size()));
    EXPECT_EQ(got.body, blanked + script);
}

std::vector<fs::path> documentation_pages() {
    std::vector<fs::path> pages;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    // A missing folder sets the error and leaves no entry, so the result is empty and the test is
    // skipped. An error from is_regular_file does not end the walk, as increment sets the code
    // anew before the condition is tested.
    for (fs::recursive_directory_iterator it("/usr/share/doc", options, error), end; !error && it != end;
         it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if ((extension == ".html" || extension == ".htm") && it->is_regular_file(error))
            pages.push_back(it->path());
    }
    // The order in which a directory is read is unspecified; sorting gives a page the same index
    // on each run over the same files.
    std::sort(pages.begin(), pages.end());
    return pages;
}

TEST_F(ProxyCategories, DocumentationPagesArriveByteForByteWithFilteringOn) {
    const std::vector<fs::path> pages = documentation_pages();
    if (pages.empty()) GTEST_SKIP() << "no HTML documentation installed below /usr/share/doc";
    // The texts are read once and serve both as the origin's answers and as the expected bodies.
    // Their index ties them together: texts[i] comes from pages[i] and is requested as "/i".
    std::vector<std::string> texts;
    for (const fs::path& page : pages) texts.push_back(read_file(page.string()));
    // The shipped categories: the pages are classified as they pass.
    start_proxy("filtering = true\ncategory_file = " + std::string(KELP_SOURCE_DIR) +
                "/config/categories.cfg");
    HttpOrigin origin([&](const test::OriginRequest& request) {
        // The target is a slash and the index, so "/12" asks for texts[12].
        const std::size_t index = std::stoul(request.target.substr(1));
        return test::reply_with(texts.at(index), Framing::length, kHtml);
    });
    std::vector<std::string> urls;
    std::string expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        urls.push_back(origin.url("/" + std::to_string(i)));
        expected += texts[i];
    }
    const CurlResult got = through_proxy(urls);
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    ASSERT_EQ(got.heads.size(), texts.size());
    // One comparison of the whole decides the usual case; the search below runs only after a
    // difference.
    if (got.body == expected) return;
    // Names the first page that differs.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The offset moves on only after a page has matched in full, so it cannot pass the end of
        // the body and substr does not throw. A body that ends early fails at the page where it
        // ends.
        ASSERT_EQ(got.body.substr(offset, texts[i].size()), texts[i]) << pages[i];
        offset += texts[i].size();
    }
    // Every page matched in its place, so what is left is a body with extra bytes after the last
    // page.
    FAIL() << "the bodies differ in length";
}

}  // namespace
}  // namespace kelp
