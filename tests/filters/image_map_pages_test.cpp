// The set of pages seen with image maps: exact texts, the age of an entry and its renewal,
// and expired entries swept out so that the set stays bounded.
#include "filters/image_map_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

using namespace std::chrono_literals;

TEST(TimedUrlSet, HoldsExactTextsForTheirAge) {
    TimedUrlSet set(1800s);
    const auto start = TimedUrlSet::Clock::now();
    EXPECT_FALSE(set.contains_at("http://a.com/", start));
    set.touch_at("http://a.com/page", start);
    EXPECT_TRUE(set.contains_at("http://a.com/page", start));
    EXPECT_TRUE(set.contains_at("http://a.com/page", start + 1799s));
    EXPECT_FALSE(set.contains_at("http://a.com/page", start + 1800s));
    for (const char* other : {"http://a.com/Page", "http://a.com/page/", "http://a.com/pag", ""})
        EXPECT_FALSE(set.contains_at(other, start)) << other;
    // A touch renews the entry.
    set.touch_at("http://a.com/page", start + 1000s);
    EXPECT_TRUE(set.contains_at("http://a.com/page", start + 2799s));
    EXPECT_FALSE(set.contains_at("http://a.com/page", start + 2800s));
}

TEST(TimedUrlSet, SweepsExpiredEntriesButKeepsFreshOnes) {
    TimedUrlSet set(1800s);
    const auto start = TimedUrlSet::Clock::now();
    for (int i = 0; i < 1000; ++i) set.touch_at("http://old.com/" + std::to_string(i), start);
    set.touch_at("http://fresh.com/", start + 1000s);
    // Half an hour later a stream of new pages pushes the old ones out.
    for (int i = 0; i < 1000; ++i) set.touch_at("http://new.com/" + std::to_string(i), start + 1800s);
    EXPECT_LT(set.size(), 1100u);
    EXPECT_TRUE(set.contains_at("http://fresh.com/", start + 1800s));
    EXPECT_TRUE(set.contains_at("http://new.com/999", start + 1800s));
    EXPECT_FALSE(set.contains_at("http://old.com/1", start + 1800s));
}

TEST(TimedUrlSet, TheImageMapPagesAreOneSet) {
    image_map_pages().touch("http://maps.test/one");
    EXPECT_TRUE(image_map_pages().contains("http://maps.test/one"));
    EXPECT_EQ(&image_map_pages(), &image_map_pages());
}

}  // namespace
}  // namespace kelp
