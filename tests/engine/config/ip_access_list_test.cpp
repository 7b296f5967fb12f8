// Address lists: entry order, "*" and "all", allow lists that admit only their addresses,
// and entries that cannot be read.
#include "engine/config/ip_access_list.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_log.h"

namespace kelp {
namespace {

struct ListCase {
    std::vector<std::pair<bool, const char*>> lists;  // (allow, list text) in order
    std::vector<const char*> allowed;
    std::vector<const char*> denied;
};

TEST(IpAccessList, FirstMatchingEntryDecides) {
    const ListCase cases[] = {
        // Empty: everyone.
        {{}, {"1.2.3.4", "0.0.0.0", "255.255.255.255"}, {}},
        // Deny before a broader allow takes effect; in the other order it does not.
        {{{false, "10.0.0.0/8"}, {true, "*"}},
         {"192.168.0.1", "9.255.255.255", "11.0.0.0"},
         {"10.1.2.3"}},
        {{{true, "*"}, {false, "10.0.0.0/8"}}, {"10.1.2.3", "192.168.0.1"}, {}},
        // An allow list admits only what it names.
        {{{true, "127.0.0.1"}}, {"127.0.0.1"}, {"127.0.0.2", "10.0.0.1"}},
        {{{true, "127.0.0.2, 10.0.0.0/255.0.0.0 ; localhost"}}, {"127.0.0.1", "127.0.0.2", "10.200.0.1"},
         {"127.0.0.3", "11.0.0.1"}},
        // "all" in any case: every address but 0.0.0.0 and 255.255.255.255.
        {{{true, "ALL"}}, {"0.0.0.1", "255.255.255.254", "8.8.8.8"}, {"0.0.0.0", "255.255.255.255"}},
        {{{false, "All"}}, {"0.0.0.0", "255.255.255.255"}, {"0.0.0.1", "8.8.8.8"}},
        // A deny-only list lets everything else through.
        {{{false, "10.0.0.5 - 10.0.0.9"}},
         {"10.0.0.4", "10.0.0.10", "0.0.0.0"},
         {"10.0.0.5", "10.0.0.7", "10.0.0.9"}},
        {{{false, "192.168.1.0/24"}, {true, "192.168.0.0/16"}}, {"192.168.2.1"}, {"192.168.1.77", "10.0.0.1"}},
    };
    for (const auto& c : cases) {
        IpAccessList list;
        std::string title;
        for (const auto& [allow, text] : c.lists) {
            EXPECT_TRUE(list.add_list(allow, text)) << text;
            title += std::string(allow ? " allow " : " deny ") + text;
        }
        for (const char* address : c.allowed) EXPECT_TRUE(list.allows(address)) << title << ": " << address;
        for (const char* address : c.denied) EXPECT_FALSE(list.allows(address)) << title << ": " << address;
    }
}

TEST(IpAccessList, EmptyItemsAddNothing) {
    IpAccessList list;
    EXPECT_TRUE(list.add_list(false, " , ,"));
    EXPECT_TRUE(list.add_item(true, "   "));
    EXPECT_TRUE(list.is_empty());
    list.add_item(true, "10.0.0.1");
    ASSERT_EQ(list.entries().size(), 1u);
    list.clear();
    EXPECT_TRUE(list.allows("10.0.0.2"));
}

TEST(IpAccessList, EntriesThatCannotBeReadAreLoggedAndLeftOut) {
    // A label over 63 bytes cannot be asked for, so no lookup leaves the machine.
    const std::string unknown_host = std::string(64, 'a') + ".invalid";
    const std::string items[] = {unknown_host, "10.0.0.1-", "-10.0.0.1", "/24", "10.0.0.0/33",
                                 "10.0.0.0/255.0.0." + unknown_host};
    for (const std::string& item : items) {
        test::LogCapture capture;
        IpAccessList list;
        EXPECT_FALSE(list.add_list(false, "10.9.9.9," + item)) << item;
        // Only the readable entry is there: nothing stands for 0.0.0.0.
        ASSERT_EQ(list.entries().size(), 1u) << item;
        EXPECT_FALSE(list.allows("10.9.9.9"));
        EXPECT_TRUE(list.allows("0.0.0.0")) << item;
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << item;
        EXPECT_NE(lines[0].find("WARNING: Address list entry "), std::string::npos) << lines[0];
        EXPECT_TRUE(test::ends_with(lines[0], ", left out: " + item)) << lines[0];
    }
}

}  // namespace
}  // namespace kelp
