// The Request Header Filter: rule texts and what is kept of them, the rules applied in
// order to a request's headers, the Referer of the request's own site left alone, the
// X-Forwarded-For property that keeps the proxy's own rule out, and the random values.
#include "filters/request_header_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filters/random_header_values.h"
#include "foundation/http/http_request.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/strings.h"
#include "support/capture_log.h"
#include "support/fake_request_context.h"

namespace kelp {
namespace {

RequestHeaderFilter loaded(const std::string& section) {
    RequestHeaderFilter filter;
    MemoryStream stream(section);
    filter.load_section(stream);
    return filter;
}

// Puts each rule on a header line of its own, in the order given, which is also the order in which
// the filter applies them. The include line makes the filter apply to every URL.
RequestHeaderFilter with_rules(std::initializer_list<const char*> rules) {
    std::string section = "include = *\r\n";
    for (const char* rule : rules) section += "header = " + std::string(rule) + "\r\n";
    return loaded(section);
}

// A request for the URL with the headers, run through the filter's instance.
struct Filtered {
    // Runs the request once, while it is being constructed. The filter's instance ends with the
    // constructor, but the context and the request stay as members, so a test can look at the
    // headers and at the property left behind.
    explicit Filtered(const Filter& filter, std::string_view url,
                      std::initializer_list<std::pair<const char*, const char*>> headers = {})
        : context(url) {
        // The URL goes into the request as well as the context, since the two are separate objects
        // and the filter is handed both.
        request.url() = Url(url);
        for (const auto& [name, value] : headers) request.add_header(name, value);
        const auto instance = filter.create_request_instance(context);
        // Without an instance the request keeps just the headers it was given.
        if (instance) instance->process(request);
    }
    bool changed_forwarded_for() const { return context.has_property("x-forwarded-for-changed"); }

    test::FakeRequestContext context;
    HttpRequest request;
};

// The three ranges are reserved for documentation and belong to no real host. The size check asks
// for something after the prefix, so "192.0.2." alone does not pass; what follows is not examined
// further.
bool is_documentation_address(const std::string& address) {
    for (const char* range : {"192.0.2.", "198.51.100.", "203.0.113."})
        if (address.starts_with(range) && address.size() > std::string_view(range).size()) return true;
    return false;
}

// Accepts a to z only, with both length limits included and no letter twice in a row: "abab"
// passes, "abba" fails at its second b.
bool is_lower_word(const std::string& word, std::size_t min, std::size_t max) {
    if (word.size() < min || word.size() > max) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] < 'a' || word[i] > 'z') return false;
        if (i > 0 && word[i] == word[i - 1]) return false;
    }
    return true;
}

TEST(RequestHeaderFilter, RuleTextsAndWhatIsKept) {
    // A rule is kept in a normal form: spaces around the parts go, the action is in lower case,
    // and "remove" and "randomize" become delete and random. Only the first two colons separate,
    // so the value "en-us:" keeps its own. A rule that changes nothing (leave, allow), has an
    // unknown action or lacks a usable name is dropped.
    struct Case {
        const char* text;
        const char* kept;  // the text form written back; "" when the rule is not kept
    } cases[] = {
        {"User-Agent : Random", "User-Agent:random"},
        {"Accept-Language:replace:en-us:", "Accept-Language:replace:en-us:"},
        {"Referer:remove", "Referer:delete"},
        {"X-Custom:randomize: ignored for random ", "X-Custom:random:ignored for random"},
        {"Cookie:leave", ""},
        {"Cookie:allow", ""},
        {"Cookie:unheard-of", ""},
        {"no colon", ""},
        {":delete", ""},
        {"Bad Name:delete", ""},
        {"Bad\x01Name:delete", ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, set up before the rule is loaded, so a warning found in it
        // can only come from this rule.
        test::LogCapture log;
        const RequestHeaderFilter filter = with_rules({c.text});
        EXPECT_EQ(filter.rules_text(), *c.kept ? std::string(c.kept) + "\r\n" : "") << c.text;
        bool warned = false;
        for (const std::string& line : log.lines())
            warned = warned || (line.find("WARNING: ") != std::string::npos &&
                                line.find("\" is not a header name, rule \"Bad") != std::string::npos);
        // The warning is for names with characters that a header name may not have, here a space
        // and a control character. The other dropped rules do not cause it.
        EXPECT_EQ(warned, std::string(c.text).starts_with("Bad")) << c.text;
    }
    const std::string long_value(1500, 'v');
    // "replace:" uses up 8 of the 999 characters, so 991 of the 1500 are left as the value.
    EXPECT_EQ(parse_header_rule("X-Long:replace:" + long_value).value.size(), 999u - 8u)
        << "at most 999 characters follow the name's colon";

    // Both keys add rules in order; written back as "header" lines, shown one per line.
    RequestHeaderFilter filter = loaded("header = Referer:delete\r\n");
    // As the editor's text area sends it.
    EXPECT_TRUE(filter.set("header_list", "Via:delete\r\nX-A:replace:1\r\n"));
    // The text set last ends with a line break, which adds no empty fourth rule. The rule loaded
    // first is still there, so setting the list appends to it.
    ASSERT_EQ(filter.rules().size(), 3u);
    MemoryStream out;
    filter.write_settings(out);
    EXPECT_NE(out.text().find("header = Referer:delete\r\nheader = Via:delete\r\nheader = X-A:replace:1\r\n"),
              std::string::npos)
        << out.text();
    EXPECT_NE(filter.settings_form().find("Header filters:"), std::string::npos);
    EXPECT_NE(
        filter.settings_form().find(">\r\nReferer:delete\r\nVia:delete\r\nX-A:replace:1\r\n</textarea><br>"),
        std::string::npos);
}

TEST(RequestHeaderFilter, DeletesAndReplacesButKeepsASameSiteReferer) {
    const RequestHeaderFilter filter =
        with_rules({"Referer:delete", "Accept-Language:replace:en-us", "Via:delete"});
    // The request goes to img.example.com. A Referer from shop.example.com is another host of the
    // same site and survives the delete rule, because sites may refuse pictures asked for without
    // it. A text that is no URL cannot be of the same site and is removed.
    struct Case {
        const char* referer;
        bool kept;
    } cases[] = {
        {"http://shop.example.com/page.html", true},
        {"http://other.org/page.html", false},
        {"not a url at all", false},
    };
    for (const Case& c : cases) {
        Filtered got(filter, "http://img.example.com/pic.gif", {{"Referer", c.referer}, {"Via", "1.1 x"}});
        EXPECT_EQ(got.request.find_header("Referer") != nullptr, c.kept) << c.referer;
        EXPECT_EQ(got.request.header("Accept-Language"), "en-us") << "an absent header is added";
        EXPECT_FALSE(got.request.find_header("Via"));
    }
}

TEST(RequestHeaderFilter, ForwardedForRulesKeepTheProxysOwnOut) {
    const RequestHeaderFilter removing = with_rules({"X-Forwarded-For:delete"});
    // The property records that a rule changed something, not that one exists: with no header to
    // delete it stays unset.
    EXPECT_FALSE(Filtered(removing, "http://www.example.com/").changed_forwarded_for())
        << "nothing to delete";
    Filtered removed(removing, "http://www.example.com/", {{"X-Forwarded-For", "10.0.0.1"}});
    EXPECT_FALSE(removed.request.find_header("X-Forwarded-For"));
    EXPECT_TRUE(removed.changed_forwarded_for());

    // The rule's name is in lower case and still finds the header that the request spells with
    // capitals.
    const RequestHeaderFilter replacing = with_rules({"x-forwarded-for:replace:10.1.1.1"});
    Filtered replaced(replacing, "http://www.example.com/", {{"X-Forwarded-For", "1.2.3.4"}});
    EXPECT_EQ(replaced.request.header("X-Forwarded-For"), "10.1.1.1");
    EXPECT_TRUE(replaced.changed_forwarded_for());
    Filtered intranet(replacing, "http://intranet/");
    EXPECT_EQ(intranet.request.header("X-Forwarded-For"), "10.1.1.1");
    EXPECT_FALSE(intranet.changed_forwarded_for());

    Filtered randomized(with_rules({"X-Forwarded-For:random"}), "http://www.example.com/");
    EXPECT_TRUE(is_documentation_address(randomized.request.header("X-Forwarded-For")))
        << randomized.request.header("X-Forwarded-For");
    // The request brought no such header, so a random rule adds this one and counts as a change.
    EXPECT_TRUE(randomized.changed_forwarded_for());
}

TEST(RequestHeaderFilter, RandomValuesReplacePresentHeadersAndAddWords) {
    const RequestHeaderFilter filter = with_rules({"Referer:random", "User-Agent:random", "X-Custom:random"});
    // Random rules for Referer and User-Agent only replace what the client sent; a request without
    // them is not given any. Another header, such as X-Custom, is added with a word of 3 to 16
    // letters.
    Filtered bare(filter, "http://www.example.com/");
    EXPECT_FALSE(bare.request.find_header("Referer"));
    EXPECT_FALSE(bare.request.find_header("User-Agent"));
    EXPECT_TRUE(is_lower_word(bare.request.header("X-Custom"), 3, 16)) << bare.request.header("X-Custom");

    Filtered full(filter, "http://www.example.com/",
                  {{"Referer", "http://other.org/"}, {"User-Agent", "Browser/1"}});
    EXPECT_TRUE(full.request.header("Referer").starts_with("http://")) << full.request.header("Referer");
    EXPECT_NE(full.request.header("Referer"), "http://other.org/");
    EXPECT_NE(full.request.header("User-Agent"), "Browser/1");
}

TEST(RandomHeaderValues, RenewalsAndShapes) {
    RandomHeaderValues values;
    const std::string first = values.address();
    // The first call above is use 1, so together with this loop one address serves 32 times and
    // the next call draws a new one.
    for (int use = 2; use <= 32; ++use) EXPECT_EQ(values.address(), first) << "use " << use;
    EXPECT_NE(values.address(), first) << "the 33rd use";
    EXPECT_TRUE(is_documentation_address(first)) << first;

    // The first Referer of a new object is a fixed placeholder, good for one use. The value drawn
    // next serves from use 2 to use 65, which is 64 times.
    EXPECT_EQ(values.referer(), RandomHeaderValues::kPlaceholderReferer);
    const std::string second = values.referer();
    EXPECT_NE(second, RandomHeaderValues::kPlaceholderReferer);
    for (int use = 3; use <= 65; ++use) EXPECT_EQ(values.referer(), second) << "use " << use;

    const std::string agent = values.user_agent();
    // One agent name serves at least 256 times. ASSERT stops at the first difference, so an early
    // renewal does not fail over and over.
    for (int use = 2; use <= 256; ++use) ASSERT_EQ(values.user_agent(), agent) << "use " << use;
    // Since a name is kept for so long, each round needs a new object to get a new one. A name
    // such as "ABC/2.7" splits at the slash into the word "ABC" and the version "2.7".
    for (int i = 0; i < 200; ++i) {
        RandomHeaderValues fresh;
        const std::string name = fresh.user_agent();
        const std::size_t slash = name.find('/');
        ASSERT_NE(slash, std::string::npos) << name;
        const std::string word = name.substr(0, slash);
        // Three to eight characters, the first from A to Y; Z is left out by the strict
        // comparison. Words of three or four letters must be in capitals throughout.
        EXPECT_TRUE(word.size() >= 3 && word.size() <= 8 && word[0] >= 'A' && word[0] < 'Z') << name;
        if (word.size() <= 4) {
            EXPECT_EQ(word, to_upper(word)) << name;
        }
        const std::string version = name.substr(slash + 1);
        ASSERT_EQ(version.size(), 3u) << name;
        // The digits run from 1 to 4 before the point and from 1 to 8 after it, so neither is ever
        // 0.
        EXPECT_TRUE(version[0] >= '1' && version[0] <= '4' && version[1] == '.' && version[2] >= '1' &&
                    version[2] <= '8')
            << name;
        // Uses up the placeholder, so the call after it returns a drawn value.
        fresh.referer();
        const std::string referer = fresh.referer();
        // A space or line break in the value would spoil the header line it is written into.
        EXPECT_TRUE(referer.starts_with("http://") && referer.find_first_of(" \r\n") == std::string::npos)
            << referer;
    }
}

TEST(RandomHeaderValues, OneGeneratorForEveryThread) {
    // Numbers drawn at once on several threads are all different: no two threads get the
    // same step of the generator.
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // All the inner lists exist before the threads start. Each thread then fills only its own, so
    // the outer vector never moves and no lock is needed.
    std::vector<std::vector<std::uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(random_number());
        });
    // Joining makes the numbers visible here before they are read, and a thread that was still
    // joinable when destroyed would end the program.
    for (std::thread& thread : threads) thread.join();
    std::set<std::uint32_t> all;
    for (const auto& numbers : drawn) all.insert(numbers.begin(), numbers.end());
    // 16000 numbers are drawn and at least 15996 must differ. Among 32-bit values that many draws
    // would by chance give about 0.03 equal pairs, so a few are allowed for, while threads sharing
    // steps would lose far more.
    EXPECT_GT(all.size(), static_cast<std::size_t>(kThreads * kEach) - 5);
}

}  // namespace
}  // namespace kelp
