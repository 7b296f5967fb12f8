// The tunnel port set: list items, "*" and "all", and the text the start banner shows.
#include "engine/config/port_set.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

struct PortCase {
    const char* list;
    const char* text;
};

TEST(PortSet, ParsesListsIntoTheirText) {
    const PortCase cases[] = {
        {"443;563", "443,563"},
        {"563, 443 ,443", "443,563"},
        {"443,,;", "443"},
        {"", ""},
        {"65535,65536,-1,99999999999", "65535"},
        {"https,word,?", ""},
        {"0x1BB;0", "0,443"},  // hexadecimal, and port 0 lies in the range
        {"010", "8"},          // octal
        {"8080abc", "8080"},   // read like strtol: the leading number
        {"*", "*"},
        {"443, ALL", "*,443"},
        {"All;22", "*,22"},
    };
    for (const auto& c : cases) {
        PortSet set;
        set.parse(c.list);
        EXPECT_EQ(set.text(), c.text) << '"' << c.list << '"';
    }
}

TEST(PortSet, ContainsItsPortsOrEveryPortWhenAll) {
    PortSet set;
    EXPECT_FALSE(set.contains(443)) << "an empty set admits no port";
    set.parse("443;563");
    EXPECT_TRUE(set.contains(443));
    EXPECT_TRUE(set.contains(563));
    EXPECT_FALSE(set.contains(80));
    set.add_item(" * ");
    EXPECT_TRUE(set.all());
    EXPECT_TRUE(set.contains(80));
    EXPECT_TRUE(set.contains(70000));
    set.clear();
    EXPECT_TRUE(set.is_empty());
    EXPECT_FALSE(set.contains(443));
}

}  // namespace
}  // namespace kelp
