/*
 * Checks a set of names that is filled from separated lists or single names, looked up without
 * regard to ASCII case and written back as text. Adding with true splits and trims the text and
 * gives "*" and "?" their special meanings; with false the text is one literal name. Several tests
 * follow a name from add through names() and contains() to join, whose output can be read in
 * again.
 */
#include "foundation/text/name_set.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

using Names = std::vector<std::string>;

TEST(NameSet, NewSetIsEmpty) {
    NameSet set;
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.all());
    EXPECT_FALSE(set.contains("alice"));
    EXPECT_FALSE(set.contains(""));
    EXPECT_EQ(set.join("", ","), "");
    EXPECT_EQ(set.join("", "\r\n"), "");
}

TEST(NameSet, SplitListKeepsNamesAsWrittenAndLooksUpIgnoringCase) {
    NameSet set;
    set.add("alice, Bob;;?", true);
    // "?" is stored as the empty name, so contains("") holds and contains("?") does not; join
    // turns it back into "?".
    EXPECT_EQ(set.names(), (Names{"alice", "Bob", ""}));
    EXPECT_TRUE(set.contains("BOB"));
    EXPECT_TRUE(set.contains("Alice"));
    EXPECT_TRUE(set.contains(""));  // requests without a user
    EXPECT_FALSE(set.contains("carol"));
    EXPECT_FALSE(set.contains("?"));
    EXPECT_EQ(set.join("", ", "), "alice, Bob, ?");
    EXPECT_FALSE(set.empty());
}

TEST(NameSet, StarMeansEverybodyAndIgnoresTheRest) {
    NameSet set;
    set.add("dave", false);
    // The star also drops dave, added earlier, and the names on both sides of it.
    set.add("bob,*,carol", true);
    EXPECT_TRUE(set.all());
    EXPECT_TRUE(set.names().empty());
    EXPECT_FALSE(set.empty());
    for (const char* name : {"bob", "carol", "dave", "", "anyone"}) EXPECT_TRUE(set.contains(name)) << name;
    // Written back as "*", so that the list keeps its meaning when read again.
    EXPECT_EQ(set.join("", ","), "*");
    NameSet again;
    again.add(set.join("", ","), true);
    EXPECT_TRUE(again.all());

    set.clear();
    EXPECT_FALSE(set.all());
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains("bob"));
}

TEST(NameSet, SingleNameIsTakenWhole) {
    NameSet set;
    set.add("a, b", false);
    set.add("*", false);  // a category called "*", not everybody
    set.add(" Spaced ", false);
    EXPECT_EQ(set.names(), (Names{"a, b", "*", " Spaced "}));
    EXPECT_FALSE(set.all());
    EXPECT_TRUE(set.contains("A, B"));
    EXPECT_TRUE(set.contains("*"));
    EXPECT_FALSE(set.contains("a"));
    EXPECT_TRUE(set.contains(" spaced "));
    EXPECT_FALSE(set.contains("spaced"));
}

TEST(NameSet, SplitTrimsAndSkipsEmptyPieces) {
    NameSet set;
    // Both ',' and ';' separate, and blanks and tabs around a piece go.
    set.add("  ;, \t x \t,; y;", true);
    set.add("", true);
    set.add("z", true);
    EXPECT_EQ(set.names(), (Names{"x", "y", "z"}));
}

TEST(NameSet, NonAsciiBytesKeepTheirCase) {
    NameSet set;
    // C9 and E9 are the two cases of one letter in Latin-1, yet they don't match: only ASCII
    // letters are folded.
    set.add("J\xC9R\xD4ME", true);
    EXPECT_TRUE(set.contains("j\xC9r\xD4me"));
    EXPECT_FALSE(set.contains("j\xE9r\xF4me"));
}

TEST(NameSet, JoinWithPrefixAndLineSeparator) {
    NameSet set;
    set.add("news", false);
    set.add("Sports", false);
    // A line separator also follows the last name, while "," stands only between names.
    EXPECT_EQ(set.join("@", "\r\n"), "@news\r\n@Sports\r\n");
    EXPECT_EQ(set.join("@", ","), "@news,@Sports");
    EXPECT_EQ(set.join("", "\n"), "news\nSports\n");
    NameSet nobody;
    nobody.add("?", true);
    EXPECT_EQ(nobody.join("", "\r\n"), "?\r\n");
}

}  // namespace
}  // namespace kelp
