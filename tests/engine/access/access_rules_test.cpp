// The access decisions: the administrators' and clients' address lists with their log
// lines, the default administrators (loopback and own addresses), and logins by
// credentials, by the user's address and by a remembered login.
#include "engine/access/access_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text/base64.h"
#include "support/capture_log.h"

namespace kelp {
namespace {

std::string basic(std::string_view user_password) { return "Basic " + base64_encode(user_password); }

class AccessRulesTest : public ::testing::Test {
protected:
    AccessRulesTest() : logins([this] { return now; }), rules(admin_list, client_list, own, users, logins) {
        now.set(2024, 3, 10, 12, 0, 0);
        own.push_back(IpAddress(0x0A000063));  // 10.0.0.99
    }

    AccessVerdict decide(const std::string& address, const std::string& credentials, bool admin) {
        user.clear();
        return rules.decide(AccessRequest{address, credentials}, admin, user);
    }

    IpAccessList admin_list, client_list;
    std::vector<IpAddress> own;
    AdminUsers users;
    DateTime now;
    LoginCache logins;
    AccessRules rules;
    std::string user;
    test::LogCapture log;
};

struct ListCase {
    const char* admin_allow;
    const char* client_deny;
    const char* address;
    bool admin;
    AccessVerdict verdict;
    const char* log_line;  // the line's text, empty for none
};

TEST_F(AccessRulesTest, AddressLists) {
    const ListCase cases[] = {
        // No lists: everyone uses the proxy; only loopback and own addresses administer.
        {"", "", "10.0.0.1", false, AccessVerdict::proceed, ""},
        {"", "", "127.0.0.1", true, AccessVerdict::proceed, ""},
        {"", "", "127.5.6.7", true, AccessVerdict::proceed, ""},
        {"", "", "10.0.0.99", true, AccessVerdict::proceed, ""},
        {"", "", "10.0.0.1", true, AccessVerdict::forbidden, "Denied administrative access to 10.0.0.1"},
        // An administrators' list decides alone.
        {"127.0.0.1", "", "127.0.0.2", true, AccessVerdict::forbidden, "Denied administrative access to 127.0.0.2"},
        {"127.0.0.1", "", "127.0.0.2", false, AccessVerdict::proceed, ""},
        {"10.0.0.1", "", "10.0.0.1", true, AccessVerdict::proceed, ""},
        // The clients' list.
        {"", "10.0.0.0/8", "10.0.0.1", false, AccessVerdict::forbidden, "Denied access to 10.0.0.1"},
        {"", "10.0.0.0/8", "10.0.0.2", true, AccessVerdict::forbidden, "Denied access to 10.0.0.2"},
        // An administrator's address is served as a client whatever the clients' list says.
        {"", "*", "127.0.0.1", false, AccessVerdict::proceed, ""},
        {"10.0.0.1", "10.0.0.0/8", "10.0.0.1", false, AccessVerdict::proceed, ""},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " admin_allow=" + c.admin_allow + " client_deny=" + c.client_deny);
        admin_list.clear();
        client_list.clear();
        admin_list.add_list(true, c.admin_allow);
        client_list.add_list(false, c.client_deny);
        const std::size_t before = log.lines().size();
        EXPECT_EQ(decide(c.address, "", c.admin), c.verdict);
        const auto lines = log.lines();
        if (*c.log_line) {
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_TRUE(test::ends_with(lines.back(), std::string("ERROR: ") + c.log_line)) << lines.back();
        } else {
            EXPECT_EQ(lines.size(), before);
        }
    }
}

TEST_F(AccessRulesTest, CredentialsAtBothLevels) {
    users.assign({"alice:pw:a", "Bob:pw2"});
    EXPECT_EQ(decide("10.0.0.1", "", false), AccessVerdict::challenge);
    EXPECT_EQ(decide("10.0.0.1", basic("bob:pw2"), false), AccessVerdict::proceed);
    EXPECT_EQ(user, "bob");
    // Capitals repeated from the configuration fail.
    EXPECT_EQ(decide("10.0.0.1", basic("Bob:pw2"), false), AccessVerdict::challenge);
    // Bob is no administrator.
    EXPECT_EQ(decide("127.0.0.1", basic("bob:pw2"), true), AccessVerdict::challenge);
    EXPECT_EQ(decide("127.0.0.1", basic("alice:pw"), true), AccessVerdict::proceed);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(logins.size(), 2u);
}

TEST_F(AccessRulesTest, FailedLoginIsLoggedWithoutThePassword) {
    users.assign({"bob:right"});
    EXPECT_EQ(decide("10.0.0.1", basic("bob:wrong-secret"), false), AccessVerdict::challenge);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(test::ends_with(lines[0], "ERROR: Login failed from 10.0.0.1")) << lines[0];
    EXPECT_EQ(lines[0].find("wrong-secret"), std::string::npos);
}

TEST_F(AccessRulesTest, FailedLoginElsewhereKeepsAnotherClientsLogin) {
    users.assign({"bob:right:a:10.0.0.1"});
    EXPECT_EQ(decide("10.0.0.2", basic("bob:right"), false), AccessVerdict::proceed);
    EXPECT_EQ(decide("10.0.0.3", basic("bob:wrong"), false), AccessVerdict::challenge);
    EXPECT_TRUE(logins.is_fresh("bob"));
    // A failure from the address of the login ends it.
    EXPECT_EQ(decide("10.0.0.2", basic("bob:wrong"), false), AccessVerdict::challenge);
    EXPECT_FALSE(logins.is_fresh("bob"));
}

TEST_F(AccessRulesTest, UserWithoutPasswordKnownByAddress) {
    users.assign({"kiosk::a:127.0.0.1"});
    EXPECT_EQ(decide("127.0.0.1", "", true), AccessVerdict::proceed);
    EXPECT_EQ(user, "kiosk");
    EXPECT_EQ(decide("127.0.0.1", "", false), AccessVerdict::proceed);
    EXPECT_EQ(decide("10.0.0.1", "", false), AccessVerdict::challenge);
}

TEST_F(AccessRulesTest, UserWithPasswordKnownByAddressWhileALoginIsFresh) {
    users.assign({"bob:pw:a:127.0.0.4"});
    logins.reset(60);
    EXPECT_EQ(decide("127.0.0.4", "", false), AccessVerdict::challenge);
    // A login from anywhere.
    EXPECT_EQ(decide("10.0.0.7", basic("bob:pw"), false), AccessVerdict::proceed);
    now.add_seconds(30);
    EXPECT_EQ(decide("127.0.0.4", "", true), AccessVerdict::proceed);
    EXPECT_EQ(user, "bob");
    // Only from the user's own address.
    EXPECT_EQ(decide("10.0.0.7", "", false), AccessVerdict::challenge);
    now.add_seconds(61);
    EXPECT_EQ(decide("127.0.0.4", "", false), AccessVerdict::challenge);
}

TEST_F(AccessRulesTest, TwoUsersOnOneAddress) {
    users.assign({"carol::a:127.0.0.3", "dave::a:127.0.0.3"});
    EXPECT_EQ(decide("127.0.0.3", "", false), AccessVerdict::challenge);
    // A remembered login stands for its user on the address the user is configured at...
    EXPECT_EQ(decide("127.0.0.3", basic("dave:"), false), AccessVerdict::proceed);
    EXPECT_EQ(decide("127.0.0.3", "", false), AccessVerdict::proceed);
    EXPECT_EQ(user, "dave");
    // ...but not at the administrator's level.
    EXPECT_EQ(decide("127.0.0.3", "", true), AccessVerdict::challenge);
}

TEST_F(AccessRulesTest, RememberedLoginNeedsTheConfiguredAddress) {
    users.assign({"erin:pw"});
    EXPECT_EQ(decide("10.0.0.5", basic("erin:pw"), false), AccessVerdict::proceed);
    // Another program on that address without credentials is not erin.
    EXPECT_EQ(decide("10.0.0.5", "", false), AccessVerdict::challenge);
}

TEST_F(AccessRulesTest, TimeoutZeroNeedsCredentialsEveryTime) {
    users.assign({"bob:pw::10.0.0.1", "kiosk:::10.0.0.2"});
    logins.reset(0);
    EXPECT_EQ(decide("10.0.0.1", basic("bob:pw"), false), AccessVerdict::proceed);
    EXPECT_EQ(decide("10.0.0.1", "", false), AccessVerdict::challenge);
    EXPECT_EQ(decide("10.0.0.2", "", false), AccessVerdict::proceed);
}

TEST_F(AccessRulesTest, LogoutForcesOneChallengeAndCachesNothing) {
    users.assign({"bob:pw"});
    EXPECT_EQ(decide("10.0.0.1", basic("bob:pw"), false), AccessVerdict::proceed);
    logins.remove("bob");
    users.set_logged_out("bob");
    // The old credentials are challenged once, and any password would have been.
    EXPECT_EQ(decide("10.0.0.1", basic("bob:guess"), false), AccessVerdict::challenge);
    EXPECT_FALSE(logins.is_fresh("bob"));
    // Then the password is checked as always.
    EXPECT_EQ(decide("10.0.0.1", basic("bob:guess"), false), AccessVerdict::challenge);
    EXPECT_EQ(decide("10.0.0.1", basic("bob:pw"), false), AccessVerdict::proceed);
}

}  // namespace
}  // namespace kelp
