// The filters of the request head through the built proxy: a Blacklist closing blocked
// requests (remembered by the dynamic block list in data/blockcache across a restart) or
// redirecting them to the proxy's null objects, a Shortcut Filter expanding short names,
// and a Request Header Filter rewriting what the origin receives.
#include <gtest/gtest.h>

#include <string>

#include "support/curl_client.h"
#include "support/filters_file.h"
#include "support/http_origin.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;

// Empty reply from the server: the proxy closed the connection without an answer.
constexpr int kCurlEmptyReply = 52;

// Moves on by one character after each match, so overlapping matches count: "aa" occurs twice in
// "aaa". An empty part ends too, giving the length of the text plus one.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Each test composes its own filter sections and then calls start_with, since the proxy has to be
// started with the finished file. The origin gives the same HTML page to whatever reaches it, so
// its list of requests tells whether the proxy let one through.
class RequestFilters : public test::ProxyTest {
protected:
    // The file is written first because its path goes into the settings the proxy starts with. A
    // failed write ends this function before the start, as ASSERT_TRUE returns only from the
    // function it stands in. The crunch_log setting goes with the log that crunch_log() reads.
    void start_with(const test::FiltersFile& file) {
        ASSERT_TRUE(file.write(filters));
        start_proxy("filtering = true\ncrunch_log = true\nfilter_file = " + filters);
    }
    std::string crunch_log() { return test::read_file(proxy().folder() + "/logs/crunch.log"); }
    std::string block_cache() { return test::read_file(proxy().folder() + "/data/blockcache"); }

    // Declared before filters, whose initializer calls it: members are initialized in the order of
    // their declaration.
    test::ScratchDirectory scratch;
    std::string filters = scratch.file("filters.cfg");
    HttpOrigin origin{test::always(test::reply_with("<p>page</p>", test::OriginReply::Framing::length,
                                                    {{"Content-Type", "text/html"}}))};
};

// The same URL is blocked three times by different means: first by the filter, then by the block
// list in memory, and after the restart by the list read from disk. The client sees the same
// closed connection each time, so the "Cached block" lines in the log tell the cases apart.
TEST_F(RequestFilters, ABlacklistClosesBlockedRequestsAndTheBlockListRemembersThemAcrossARestart) {
    test::FiltersFile file;
    file.section("Blacklist")
        .line("name", "Ads")
        .line("enabled", "true")
        .line("logging", "true")
        .line("include", "ads.example.test")
        .line("include", "127.0.0.1/ads/");
    // Without an include line a Blacklist blocks nothing.
    file.section("Blacklist").line("name", "Nothing").line("enabled", "true");
    start_with(file);

    const CurlResult blocked = through_proxy({"http://ads.example.test/"});
    EXPECT_EQ(blocked.exit_code, kCurlEmptyReply) << blocked.errors;
    EXPECT_TRUE(blocked.heads.empty());
    // The include line names a host and a path but no port, and still covers the origin's URL.
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.gif")}).exit_code, kCurlEmptyReply);
    EXPECT_TRUE(origin.requests().empty()) << "the origin never saw the blocked request";
    // Same host, other path: this shows that the block above came from the path, and that the
    // section without an include line lets requests pass.
    const CurlResult page = through_proxy({origin.url("/page.html")});
    EXPECT_EQ(page.status(), 200) << page.errors;

    std::string log = crunch_log();
    EXPECT_NE(log.find("filter          = Ads\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("resource        = http://ads.example.test/\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nblocked\r\n"), std::string::npos) << log;
    // Each URL has been requested just once so far, so the list has had nothing to answer.
    EXPECT_EQ(log.find("Cached block"), std::string::npos);

    EXPECT_EQ(through_proxy({"http://ads.example.test/"}).exit_code, kCurlEmptyReply);
    log = crunch_log();
    EXPECT_EQ(count_of(log, "comment         = Cached block\r\n"), 1u) << log;

    // Some ticks after the change the list is on disk.
    ASSERT_TRUE(test::wait_until(
        [&] { return block_cache().find("url = ads.example.test/\r\n") != std::string::npos; }, 30000))
        << proxy().log();
    const std::string cache = block_cache();
    // The entry keeps the URL without its scheme, and the user is empty because the request had no
    // login.
    EXPECT_NE(cache.find("user = \r\nurl = ads.example.test/\r\ntime = "), std::string::npos) << cache;
    // The section has no action line, and the entry records the block as a disconnect.
    EXPECT_NE(cache.find("\r\nfilter = Ads\r\naction = disconnect\r\n"), std::string::npos) << cache;

    // After a clean restart the first request is answered from the list read back.
    ASSERT_EQ(proxy().stop(), 0) << proxy().log();
    ASSERT_TRUE(proxy().restart()) << proxy().start_failure();
    EXPECT_EQ(through_proxy({"http://ads.example.test/"}).exit_code, kCurlEmptyReply);
    // One line from before the restart and one from after it make two. The count would stay at one
    // if the list had not been read back, or if the restart had emptied the log.
    EXPECT_EQ(count_of(crunch_log(), "comment         = Cached block\r\n"), 2u) << crunch_log();
}

// A bare "redirect" picks the null object by the kind of file requested, .gif or .html here, while
// "redirect:" followed by a URL sends every match to that URL.
TEST_F(RequestFilters, ABlacklistRedirectsToTheProxysNullObjectsOrToItsPage) {
    test::FiltersFile file;
    file.section("Blacklist")
        .line("name", "Null objects")
        .line("enabled", "true")
        .line("include", "127.0.0.1/blocked/")
        .line("action", "redirect");
    file.section("Blacklist")
        .line("name", "Why page")
        .line("enabled", "true")
        .line("include", "127.0.0.1/pages/")
        .line("action", "redirect:http://x/page.html");
    start_with(file);

    struct Case {
        std::string url;
        std::string location;
    } cases[] = {
        {origin.url("/blocked/banner.gif"), proxy().url("/null.gif")},
        {origin.url("/blocked/page.html"), proxy().url("/null.html")},
        {origin.url("/pages/article.html"), "http://x/page.html"},
    };
    for (const Case& c : cases) {
        const CurlResult got = through_proxy({c.url});
        EXPECT_EQ(got.status(), 302) << c.url << ": " << got.errors;
        EXPECT_EQ(got.header("Location"), c.location) << c.url;
    }
    // Fetched from the proxy directly, to show that the address given in the Location header is
    // really served.
    const CurlResult gif = test::run_curl({proxy().url("/null.gif")});
    EXPECT_EQ(gif.status(), 200);
    EXPECT_EQ(gif.header("Content-Type"), "image/gif");
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(RequestFilters, AShortcutExpandsAShortName) {
    test::FiltersFile file;
    file.section("Shortcut Filter")
        .line("name", "Shortcuts")
        .line("enabled", "true")
        .line("shortcut", "docs: intranet.example.test/manual/");
    start_with(file);

    const CurlResult home = through_proxy({"http://docs/"});
    EXPECT_EQ(home.status(), 302) << home.errors;
    EXPECT_EQ(home.header("Location"), "http://intranet.example.test/manual/");
    // The block list now holds "http://docs/" alone: another path is the filter's again.
    const CurlResult page = through_proxy({"http://DOCS/x"});
    EXPECT_EQ(page.status(), 302) << page.errors;
    EXPECT_EQ(page.header("Location"), "http://intranet.example.test/x");
    // Repeats the first request after a different path was asked for, and must get the first
    // answer, not that of /x.
    const CurlResult again = through_proxy({"http://docs/"});
    EXPECT_EQ(again.header("Location"), "http://intranet.example.test/manual/");
}

TEST_F(RequestFilters, ARequestHeaderFilterRewritesWhatTheOriginReceives) {
    test::FiltersFile file;
    file.section("Request Header Filter")
        .line("name", "Headers")
        .line("enabled", "true")
        .line("include", "*")
        .line("header", "Referer:delete")
        .line("header", "User-Agent:random")
        .line("header", "X-Forwarded-For:replace:10.1.1.1");
    start_with(file);

    // From 127.0.0.2 the proxy would add the client's address: the filter's value keeps it out.
    const CurlResult got = through_proxy(
        {"--interface", "127.0.0.2", "-H", "Referer: http://other.example.org/", "-H",
         "User-Agent: curl-test", "-H", "X-Forwarded-For: 192.168.7.7", origin.url("/a"), "--next",
         "--interface", "127.0.0.2", "-H", "Referer: http://127.0.0.1/from.html", origin.url("/b")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    // The checks below index two requests, so both must have arrived.
    ASSERT_TRUE(origin.wait_for_requests(2));
    // Held in a local because the reference taken next points into it.
    const auto requests = origin.requests();
    const test::OriginRequest& first = requests[0];
    EXPECT_FALSE(test::has_header(first.headers, "Referer")) << first.head;
    const std::string agent = first.header("User-Agent");
    EXPECT_NE(agent, "curl-test");
    // The value is random, so only its shape is checked: a capital first letter and a slash
    // somewhere. The client's own "curl-test" has neither.
    EXPECT_TRUE(!agent.empty() && agent[0] >= 'A' && agent[0] <= 'Y' && agent.find('/') != std::string::npos)
        << agent;
    // Counts the header in both spellings, since a second one added by the proxy beside the
    // filter's would go unnoticed if just one value were looked up.
    int forwarded = 0;
    for (const auto& [name, value] : first.headers) {
        if (name != "X-Forwarded-For" && name != "x-forwarded-for") continue;
        ++forwarded;
        EXPECT_EQ(value, "10.1.1.1");
    }
    EXPECT_EQ(forwarded, 1) << first.head;
    // A Referer of the request's own site stays.
    EXPECT_EQ(requests[1].header("Referer"), "http://127.0.0.1/from.html") << requests[1].head;
    // The second request carried no such header, so "replace" also adds it where it is absent.
    EXPECT_EQ(requests[1].header("X-Forwarded-For"), "10.1.1.1");
}

}  // namespace
}  // namespace kelp
