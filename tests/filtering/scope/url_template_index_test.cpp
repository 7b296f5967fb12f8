/*
 * Checks an index of URL templates against the templates themselves. Chain numbers are tested
 * first on bare host strings, then whole lookups are compared with asking the UrlTemplate objects
 * one after another. The other tests cover what the index keeps besides its chains: the order of
 * its text output, separate storage in copies, a fixed capacity, and a count of refused templates
 * that clear() resets. No state passes from one test to the next, since the tests that need an
 * index build their own.
 */
#include "filtering/scope/url_template_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

// For "le.com" the running value goes 108, 425, 1321, 4062, 12297, 37000; 37000 mod 32 is 8, and
// 32 + 8 gives chain 40. For "shop.e" it ends at 40613, which leaves 5. A '*' or '?' among the six
// bytes gives -1, as a host that is too short does.
TEST(UrlTemplateIndex, ChainNumbers) {
    // h = 3h + byte over six bytes; suffix chains are 32..63, prefix chains 1..31.
    EXPECT_EQ(UrlTemplateIndex::suffix_chain("example.com"), 40);
    EXPECT_EQ(UrlTemplateIndex::suffix_chain("le.com"), 40);
    EXPECT_EQ(UrlTemplateIndex::prefix_chain("shop.example.*"), 5);
    EXPECT_EQ(UrlTemplateIndex::prefix_chain("shop.example.org"), 5);
    EXPECT_EQ(UrlTemplateIndex::suffix_chain("shop.example.*"), -1);
    EXPECT_EQ(UrlTemplateIndex::prefix_chain("*.example.com"), -1);
    EXPECT_EQ(UrlTemplateIndex::suffix_chain("a.com"), -1);  // shorter than six bytes
    EXPECT_EQ(UrlTemplateIndex::prefix_chain(""), -1);
    EXPECT_EQ(UrlTemplateIndex::suffix_chain("ab?.com"), -1);
    // Six '0' bytes add up to 48 * 364 = 17472, a multiple of 32, so the suffix number sits on its
    // lower bound and the prefix number has to be moved off 0. Bytes of 0xff are negative where
    // char is signed, and a remainder taken from them could fall below the range.
    for (const char* host : {"aaaaaa", "zzzzzz", "000000", "shop.e", "\xff\xff\xff\xff\xff\xff"}) {
        const int prefix = UrlTemplateIndex::prefix_chain(host);
        const int suffix = UrlTemplateIndex::suffix_chain(host);
        EXPECT_GE(prefix, 1);
        EXPECT_LE(prefix, 31);
        EXPECT_GE(suffix, 32);
        EXPECT_LE(suffix, 63);
    }
}

// Templates of every chain kind are found, and a URL is matched by the index
// exactly when one of its templates matches it.
TEST(UrlTemplateIndex, AgreesWithItsTemplates) {
    const std::vector<std::string> texts = {
        "example.com",        "shop.example.*",   "*.ads.*",          "/banner/",
        "a.b",                "*.tracker.net/px", "cdn.example.org/ads", "ads*",
        "www.*.co.uk",        "static.*",         "news.example.com/*.gif",
    };
    const std::vector<std::string> urls = {
        "http://example.com/",           "http://shop.example.com/x",   "http://badexample.com/",
        "http://shop.example.org/",      "http://x.ads.y/",             "http://plain.org/banner/a",
        "http://a.b/",                   "http://c.a.b/",               "http://s.tracker.net/px/1",
        "http://s.tracker.net/other",    "http://cdn.example.org/ads/1", "http://cdn.example.org/x",
        "http://ads99.example.net/",     "http://www.shop.co.uk/",      "http://static.x/",
        "http://news.example.com/a.GIF", "http://nothing.here/",         "http://short/",
    };
    UrlTemplateIndex index;
    std::vector<UrlTemplate> templates;
    for (const auto& text : texts) {
        EXPECT_TRUE(index.add(text));
        templates.emplace_back(text);
    }
    int matched = 0;
    for (const auto& text : urls) {
        SCOPED_TRACE(text);
        const Url url(text);
        bool expected = false;
        for (const auto& t : templates) expected = expected || t.matches(url);
        EXPECT_EQ(index.matches(url), expected);
        matched += expected ? 1 : 0;
    }
    // With these lists 13 of the 18 URLs match. If all or none did, an index that gives one fixed
    // answer would pass the comparison above.
    EXPECT_GT(matched, 10);
    EXPECT_LT(matched, static_cast<int>(urls.size()));
}

TEST(UrlTemplateIndex, EmptyIndexAndEmptyText) {
    UrlTemplateIndex index;
    EXPECT_FALSE(index.add(""));
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.matches(Url("http://example.com/")));
    EXPECT_EQ(index.to_text("\r\n"), "");
    EXPECT_EQ(index.to_text(", "), "");

    // A lone star has no host bytes to number, so clear() must also drop templates that belong to
    // no numbered chain.
    index.add("*");
    EXPECT_TRUE(index.matches(Url("http://example.com/")));
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.matches(Url("http://example.com/")));
}

TEST(UrlTemplateIndex, TextAndLines) {
    UrlTemplateIndex index;
    index.add("a.com");
    index.add("B.com/X");
    index.add("/banner/");
    // "\r\n" also closes the last line, whereas ", " and a bare "\n" stand only between templates.
    EXPECT_EQ(index.to_text("\r\n"), "a.com\r\nb.com/x\r\n*/banner/\r\n");
    EXPECT_EQ(index.to_text(", "), "a.com, b.com/x, */banner/");
    EXPECT_EQ(index.to_text("\n"), "a.com\nb.com/x\n*/banner/");

    MemoryStream out;
    EXPECT_TRUE(index.write(out, "include"));
    EXPECT_EQ(out.text(), "include = a.com\r\ninclude = b.com/x\r\ninclude = */banner/\r\n");
}

TEST(UrlTemplateIndex, CopiesAreIndependent) {
    UrlTemplateIndex first;
    first.add("a.example.com");
    // Both hosts end in "le.com" and so share suffix number 40. Were the copy to share storage
    // with the original, the second template would turn up in the first index too.
    UrlTemplateIndex second = first;
    second.add("b.example.com");
    EXPECT_TRUE(first.matches(Url("http://a.example.com/")));
    EXPECT_FALSE(first.matches(Url("http://b.example.com/")));
    EXPECT_TRUE(second.matches(Url("http://b.example.com/")));
    EXPECT_EQ(first.size(), 1u);
}

// A full index refuses more templates, says so once in the log, and keeps
// answering for the ones it holds.
TEST(UrlTemplateIndex, CapacityRefusalIsLogged) {
    test::LogCapture capture;
    UrlTemplateIndex index;
    // ASSERT ends the test at the first early refusal, where EXPECT would report thousands of
    // them.
    for (std::size_t i = 0; i < UrlTemplateIndex::capacity; ++i)
        ASSERT_TRUE(index.add("host" + std::to_string(i) + ".example.com"));
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_FALSE(index.add("refused.example.com"));
    EXPECT_FALSE(index.add("refused.again.com"));
    EXPECT_EQ(index.size(), UrlTemplateIndex::capacity);
    EXPECT_EQ(index.refused(), 2u);
    EXPECT_FALSE(index.matches(Url("http://refused.example.com/")));
    EXPECT_TRUE(index.matches(Url("http://host0.example.com/")));
    // This name was added only if the capacity is at least 65520, so lowering the constant below
    // that breaks the test here.
    EXPECT_TRUE(index.matches(Url("http://host65519.example.com/")));

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARNING: "), std::string::npos);
    EXPECT_NE(lines[0].find("refused.example.com"), std::string::npos);

    index.clear();
    EXPECT_EQ(index.refused(), 0u);
    EXPECT_TRUE(index.add("refused.example.com"));
}

}  // namespace
}  // namespace kelp
