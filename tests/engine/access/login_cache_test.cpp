// The login cache: entries younger than the time-out are refreshed, older ones removed
// at their lookup or by the purge of every 800th addition; a time-out of 0 remembers
// nothing; lookups by address need one entry with the address.
#include "engine/access/login_cache.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace kelp {
namespace {

// A clock that the test moves by hand.
class HandClock {
public:
    HandClock() { now_.set(2024, 3, 10, 12, 0, 0); }
    LoginCache::Clock clock() {
        return [this] { return now_; };
    }
    void advance(int seconds) { now_.add_seconds(seconds); }

private:
    DateTime now_;
};

class LoginCacheTest : public ::testing::Test {
protected:
    LoginCacheTest() : cache(hand.clock()) {}
    HandClock hand;
    LoginCache cache;
};

TEST_F(LoginCacheTest, StartsWithTheDefaultTimeout) {
    EXPECT_EQ(cache.timeout(), 3600);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(LoginCacheTest, FreshUntilTheTimeoutThenRemoved) {
    cache.reset(60);
    cache.add("bob", "10.0.0.1");
    hand.advance(59);
    EXPECT_TRUE(cache.is_fresh("bob"));
    // The lookup refreshed the entry.
    hand.advance(59);
    EXPECT_TRUE(cache.is_fresh("bob"));
    hand.advance(60);
    EXPECT_FALSE(cache.is_fresh("bob"));
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.is_fresh("alice"));
}

TEST_F(LoginCacheTest, UserForAddress) {
    cache.reset(60);
    std::string user;
    EXPECT_FALSE(cache.user_for_address("10.0.0.1", user));
    cache.add("bob", "10.0.0.1");
    cache.add("carol", "10.0.0.2");
    ASSERT_TRUE(cache.user_for_address("10.0.0.1", user));
    EXPECT_EQ(user, "bob");
    // A second user from the same address: neither is known by it.
    cache.add("dave", "10.0.0.2");
    user.clear();
    EXPECT_FALSE(cache.user_for_address("10.0.0.2", user));
    EXPECT_TRUE(user.empty());
    // A new login of a user moves it to its new address.
    cache.add("dave", "10.0.0.3");
    ASSERT_TRUE(cache.user_for_address("10.0.0.2", user));
    EXPECT_EQ(user, "carol");
    // Stale: removed.
    hand.advance(60);
    EXPECT_FALSE(cache.user_for_address("10.0.0.1", user));
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(LoginCacheTest, ALookupByAddressRefreshesTheLogin) {
    cache.reset(60);
    cache.add("bob", "10.0.0.1");
    std::string user;
    for (int i = 0; i < 3; ++i) {
        hand.advance(59);
        ASSERT_TRUE(cache.user_for_address("10.0.0.1", user)) << "lookup " << i;
        EXPECT_EQ(user, "bob");
    }
    hand.advance(60);
    EXPECT_FALSE(cache.user_for_address("10.0.0.1", user));
}

TEST_F(LoginCacheTest, TimeoutZeroRemembersNothing) {
    cache.add("bob", "10.0.0.1");
    cache.reset(0);
    cache.add("bob", "10.0.0.1");
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.is_fresh("bob"));
}

TEST_F(LoginCacheTest, EveryEightHundredthAdditionPurgesStaleEntries) {
    cache.reset(60);
    cache.add("old", "10.0.0.1");
    hand.advance(61);
    for (int i = 1; i < LoginCache::kPurgeInterval - 1; ++i) cache.add("fresh", "10.0.0.2");
    // 799 additions: the stale entry is still held.
    EXPECT_EQ(cache.size(), 2u);
    cache.add("fresh", "10.0.0.2");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.is_fresh("fresh"));
}

TEST_F(LoginCacheTest, RemoveAndRemoveFrom) {
    cache.add("bob", "10.0.0.1");
    cache.add("carol", "10.0.0.2");
    // A failed login from elsewhere leaves bob's login alone.
    cache.remove_from("bob", "10.0.0.9");
    EXPECT_TRUE(cache.is_fresh("bob"));
    cache.remove_from("bob", "10.0.0.1");
    EXPECT_FALSE(cache.is_fresh("bob"));
    cache.remove("carol");
    EXPECT_EQ(cache.size(), 0u);
    cache.add("carol", "10.0.0.2");
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace kelp
