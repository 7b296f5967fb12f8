#include "filtering/lists/string_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filtering/lists/string_matcher.h"
#include "foundation/text/strings.h"

namespace kelp {
namespace {

// The plain search the list must agree with: entries kept in 1024 buckets by
// their first two bytes (newest first), the text walked once, and at every
// word start the bucket of the two bytes there tried entry by entry.
class BucketSearch {
public:
    void add(const std::string& text) {
        if (text.size() < 2) return;
        std::size_t b = bucket(text[0], text[1]);
        entries_.push_back({text, heads_[b]});
        heads_[b] = static_cast<int>(entries_.size() - 1);
    }

    bool find_in_text(const std::string& text, std::string& found) const {
        std::size_t n = text.size();
        if (n < 2) return false;
        for (std::size_t p = 0; p + 2 <= n; ++p) {
            if (p > 0 && word(text[p - 1]) && word(text[p])) continue;
            if (try_at(text, p, found)) return true;
        }
        return false;
    }

    bool find_at_start(const std::string& text, std::string& found) const {
        return text.size() > 1 && try_at(text, 0, found);
    }

private:
    struct Entry {
        std::string text;
        int next;
    };

    static bool word(char c) { return is_alnum(c); }
    static std::size_t bucket(char c0, char c1) {
        return ((static_cast<unsigned char>(c0) & 31u) << 5) | (static_cast<unsigned char>(c1) & 31u);
    }

    bool try_at(const std::string& text, std::size_t p, std::string& found) const {
        std::size_t left = text.size() - p;
        for (int i = heads_[bucket(text[p], text[p + 1])]; i >= 0; i = entries_[i].next) {
            const std::string& e = entries_[i].text;
            if (e.size() > left) continue;
            if (!equal_ignore_case_n(std::string_view(text).substr(p), e, e.size())) continue;
            std::size_t end = p + e.size();
            if (end == text.size() || !word(text[end - 1]) || !word(text[end])) {
                found = e;
                return true;
            }
        }
        return false;
    }

    std::vector<Entry> entries_;
    std::vector<int> heads_ = std::vector<int>(1024, -1);
};

StringList make_list(const std::vector<std::string>& entries) {
    StringList list;
    for (const std::string& e : entries) list.add(e);
    return list;
}

struct FindCase {
    std::vector<std::string> entries;
    std::string text;
    std::string found;  // empty: no match
};

TEST(StringListTest, FindsEntriesAtWordStartsWithABoundaryAfterThem) {
    const std::vector<std::string> ads = {"adserver", "TrackPixel"};
    const FindCase cases[] = {
        {ads, "see trackpixel.gif", "TrackPixel"},
        {ads, "TRACKPIXEL", "TrackPixel"},
        {ads, "xtrackpixel", ""},
        {ads, "trackpixels", ""},
        {ads, "trackpixel9", ""},
        {ads, "trackpixel_x", "TrackPixel"},
        {ads, "http://adserver/x", "adserver"},
        {ads, "<img src=adserver>", "adserver"},
        {ads, "9adserver", ""},
        {ads, "ad server", ""},
        {ads, "", ""},
        {ads, "a", ""},
        // An entry that begins with a non-word character is found anywhere.
        {{"<script src="}, "ab<script src=x", "<script src="},
        {{".gif"}, "pixel.gif?x=1", ".gif"},
        {{".gif"}, "pixel.gifs", ""},
        // A non-word last character is a boundary by itself.
        {{"ad-"}, "ad-x", "ad-"},
        {{"ad-"}, "bad-x", ""},
        // Bytes above 0x7F are never word characters.
        {{"pub"}, "\xe9pub\xe9", "pub"},
        {{"\xe9t\xe9"}, "x\xe9t\xe9x", "\xe9t\xe9"},
        {{"\xe9t\xe9"}, "x\xc9t\xe9 ", ""},  // no case folding above ASCII
        // NUL bytes are ordinary bytes.
        {{std::string("a\0b", 3)}, std::string("x a\0b", 5), std::string("a\0b", 3)},
        // Two-byte entries and two-byte texts.
        {{"ok"}, "OK", "ok"},
        {{"ok"}, "o", ""},
        // The first position wins over the newest entry.
        {{"banner", "ads"}, "banner ads", "banner"},
        {{"ads", "banner"}, "ads banner", "ads"},
        // At one position the newest matching entry wins, whatever its length.
        {{"ad", "ad banner"}, "ad banner", "ad banner"},
        {{"ad banner", "ad"}, "ad banner", "ad"},
        {{"ad banner", "ad"}, "adx banner", ""},
        // A longer entry at an earlier position found after a shorter one ends.
        {{"bc", "abcd"}, "abcd bc", "abcd"},
        {{"ab cd", "cd"}, "ab cd", "ab cd"},
        {{"ab cdx", "cd"}, "ab cd", "cd"},
        {{"-c", "ab-c d"}, "ab-c d", "ab-c d"},
    };
    for (const FindCase& c : cases) {
        StringList list = make_list(c.entries);
        std::string found = "untouched";
        bool hit = list.find_in_text(c.text, found);
        EXPECT_EQ(hit, !c.found.empty()) << c.text;
        EXPECT_EQ(found, c.found.empty() ? "untouched" : c.found) << c.text;
    }
}

TEST(StringListTest, NewestOfOneBucketIsTriedFirst) {
    StringList list = make_list({"ab", "AB"});
    std::string found;
    ASSERT_TRUE(list.find_in_text("ab", found));
    EXPECT_EQ(found, "AB");
    ASSERT_TRUE(list.find_at_start("Ab cd", found));
    EXPECT_EQ(found, "AB");
}

TEST(StringListTest, FindAtStartTriesPositionZeroOnly) {
    StringList list = make_list({"ad", "adserver", "pixel"});
    std::string found;
    ASSERT_TRUE(list.find_at_start("adserver/x", found));
    EXPECT_EQ(found, "adserver");
    ASSERT_TRUE(list.find_at_start("ad-x", found));
    EXPECT_EQ(found, "ad");
    EXPECT_FALSE(list.find_at_start("adservers", found));
    EXPECT_FALSE(list.find_at_start(" pixel", found));
    EXPECT_FALSE(list.find_at_start("a", found));
    EXPECT_FALSE(list.find_at_start("", found));
}

TEST(StringListTest, KeepsEntriesInOrderAndDropsShortOnes) {
    StringList list;
    list.add("a1");
    list.add("x");
    list.add("");
    list.add("b2");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entry(1), "b2");
    EXPECT_EQ(list.entry(2), "");
    EXPECT_EQ(list.to_text(), "a1\r\nb2\r\n");
    std::string found;
    EXPECT_FALSE(list.find_in_text("x", found));

    list.add_lines("  tracker \r\nx\n\rbeacon\rlast");
    EXPECT_EQ(list.to_text(), "a1\r\nb2\r\ntracker\r\nbeacon\r\nlast\r\n");
    ASSERT_TRUE(list.find_in_text("the beacon.", found));
    EXPECT_EQ(found, "beacon");

    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.to_text(), "");
    EXPECT_FALSE(list.find_in_text("the beacon.", found));
    list.add("beacon");
    EXPECT_TRUE(list.find_in_text("the beacon.", found));
}

TEST(StringListTest, CopiesSearchTheirOwnEntries) {
    StringList list = make_list({"tracker"});
    std::string found;
    ASSERT_TRUE(list.find_in_text("a tracker", found));  // builds the index
    StringList copy = list;
    list.add("beacon");
    EXPECT_TRUE(list.find_in_text("a beacon", found));
    EXPECT_FALSE(copy.find_in_text("a beacon", found));
    EXPECT_TRUE(copy.find_in_text("a tracker", found));
    copy.clear();
    EXPECT_TRUE(list.find_in_text("a tracker", found));

    StringList moved = std::move(list);
    EXPECT_TRUE(moved.find_in_text("a beacon", found));
}

TEST(StringListTest, CopiesSearchedOnManyThreadsAgree) {
    StringList list = make_list({"tracker", "beacon", "<iframe", "pixel.gif"});
    std::vector<std::thread> threads;
    std::vector<int> hits(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            StringList copy = list;
            std::string found;
            for (int i = 0; i < 200; ++i)
                hits[t] += copy.find_in_text("x<IFRAME src=y> and a pixel.gif", found) && found == "<iframe";
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int h : hits) EXPECT_EQ(h, 200);
}

// Random texts and lists over a small alphabet with mixed case, word and
// non-word bytes, so that matches, near misses, bucket collisions and
// boundaries all come up often.
TEST(StringListTest, AgreesWithTheBucketSearchOnRandomTexts) {
    static const char kAlphabet[] = "abAB0c-. <\x00\xe9@`";
    const std::size_t alphabet_size = sizeof(kAlphabet) - 1;
    std::mt19937 random(20070208);
    auto pick = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    auto random_text = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) s += kAlphabet[pick(0, alphabet_size - 1)];
        return s;
    };
    int hits = 0;
    for (int round = 0; round < 3000; ++round) {
        StringList list;
        BucketSearch reference;
        // Besides the list's own index, automata whose full transition table
        // holds only the root or a few states, so that the states kept with
        // their trie edges alone are searched too.
        const std::size_t budget = round % 2 == 0 ? 1 : 40;
        std::size_t count = pick(0, 12);
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < count; ++i) {
            std::string e = random_text(pick(0, 6));
            entries.push_back(e);
            list.add(e);
            reference.add(e);
        }
        StringMatcher small(entries, budget);
        for (int t = 0; t < 20; ++t) {
            std::string text = random_text(pick(0, 40));
            // Plant an entry, its case flipped, now and then.
            if (!entries.empty() && pick(0, 1)) {
                std::string e = entries[pick(0, entries.size() - 1)];
                for (char& c : e)
                    if (pick(0, 1)) c = is_alpha(c) ? static_cast<char>(c ^ 0x20) : c;
                text.insert(pick(0, text.size()), e);
            }
            std::string expected, actual;
            bool want = reference.find_in_text(text, expected);
            ASSERT_EQ(list.find_in_text(text, actual), want) << "round " << round;
            long index = small.find(text);
            ASSERT_EQ(index >= 0, want) << "round " << round;
            if (want) {
                ASSERT_EQ(actual, expected) << "round " << round;
                ASSERT_EQ(entries[static_cast<std::size_t>(index)], expected) << "round " << round;
                ++hits;
            }
            want = reference.find_at_start(text, expected);
            ASSERT_EQ(list.find_at_start(text, actual), want) << "round " << round;
            index = small.find_at_start(text);
            ASSERT_EQ(index >= 0, want) << "round " << round;
            if (want) {
                ASSERT_EQ(actual, expected) << "round " << round;
                ASSERT_EQ(entries[static_cast<std::size_t>(index)], expected) << "round " << round;
            }
        }
    }
    EXPECT_GT(hits, 1000);  // the random cases did exercise matches
}

}  // namespace
}  // namespace kelp
