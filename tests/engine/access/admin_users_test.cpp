// Configured users: the "user" value read into name, password, flags and address; the
// checks of name and password at the two levels; users known by their address; the
// logged-out flag; Basic credentials.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/access/admin_users.h"
#include "engine/access/basic_credentials.h"
#include "foundation/text/base64.h"

namespace kelp {
namespace {

// Feeds literal "user" values to AdminUser, fills AdminUsers with lists of such values, and hands
// encoded header texts to parse_basic_credentials. Table rows carry the input beside the full
// expected outcome, and the loop gives each row a fresh object, so nothing leaks from one row to
// the next. The AdminUsers tests fill their own list with assign or add_line first and then query
// it by name and password, by address or through the logged-out flag. A false result is checked as
// closely as a true one, since callers decide on it.
struct UserLine {
    const char* text;
    bool read;
    const char* name;
    const char* password;  // a password that matches
    bool has_password;
    bool admin;
    const char* address;
};

TEST(AdminUser, ParsesEveryForm) {
    const UserLine lines[] = {
        {"bob", true, "bob", "", false, false, ""},
        {"  Bob  ", true, "bob", "", false, false, ""},
        {"Bob:Secret", true, "bob", "Secret", true, false, ""},
        {" bob : pw : a ", true, "bob", "pw", true, true, ""},
        {"bob:pw:A", true, "bob", "pw", true, true, ""},
        {"bob:pw:xyz", true, "bob", "pw", true, false, ""},
        {"bob:pw:ab:10.0.0.5", true, "bob", "pw", true, true, "10.0.0.5"},
        // An empty password, the admin flag and an address.
        {"kiosk::a:127.0.0.1", true, "kiosk", "", false, true, "127.0.0.1"},
        // The address keeps its own ':'.
        {"bob:pw::host:8080", true, "bob", "pw", true, false, "host:8080"},
        {"bob::", true, "bob", "", false, false, ""},
        {"", false, "", "", false, false, ""},
        {"  :pw:a", false, "", "pw", true, true, ""},
    };
    for (const UserLine& line : lines) {
        SCOPED_TRACE(line.text);
        AdminUser user;
        // A false result does not mean an empty object: "  :pw:a" is refused for its blank name,
        // yet its row expects the password "pw" and the admin flag to be set.
        EXPECT_EQ(user.parse(line.text), line.read);
        EXPECT_EQ(user.name(), line.name);
        EXPECT_EQ(user.has_password(), line.has_password);
        EXPECT_TRUE(user.password_matches(line.password));
        // The appended "x" must fail on rows without a password too: "bob" matches "" but not "x",
        // so a missing password does not mean that any text will do.
        EXPECT_FALSE(user.password_matches(std::string(line.password) + "x"));
        EXPECT_EQ(user.is_admin(), line.admin);
        EXPECT_EQ(user.address(), line.address);
        EXPECT_FALSE(user.is_logged_out());
    }
}

TEST(AdminUser, PasswordIsComparedWhole) {
    AdminUser user;
    ASSERT_TRUE(user.parse("bob:Secret"));
    EXPECT_TRUE(user.password_matches("Secret"));
    // The wrong texts differ from "Secret" by case, by one character less, by a trailing blank or
    // line end, or are empty; a comparison that folds case, trims or stops early would accept one
    // of them.
    for (const char* wrong : {"secret", "Secre", "Secret ", "", "Secret\n"}) EXPECT_FALSE(user.password_matches(wrong));
    // Reading again clears what was there.
    ASSERT_TRUE(user.parse("alice"));
    // "alice" has no password part, so a "Secret" left from the first parse would show here as a
    // password still held and still matching.
    EXPECT_FALSE(user.has_password());
    EXPECT_FALSE(user.password_matches("Secret"));
}

TEST(AdminUsers, WithoutUsersOnlyProxyUseIsAdmitted) {
    AdminUsers users;
    EXPECT_TRUE(users.is_empty());
    // With an empty list the same made-up pair passes at kUserLevel and fails at kAdminLevel, so
    // leaving out all users does not open the admin level.
    EXPECT_TRUE(users.check("anyone", "anything", kUserLevel));
    EXPECT_FALSE(users.check("anyone", "anything", kAdminLevel));
}

TEST(AdminUsers, CheckNamePasswordAndLevel) {
    AdminUsers users;
    // Of the five values, "" and "  " yield no user, which leaves three records; "Alice" is stored
    // as "alice".
    users.assign({"Alice:pw1:a", "bob:pw2", "", "  ", "carol"});
    ASSERT_EQ(users.users().size(), 3u);
    EXPECT_TRUE(users.check("alice", "pw1", kUserLevel));
    EXPECT_TRUE(users.check("alice", "pw1", kAdminLevel));
    // Names compare exactly after the configuration lower-cased them.
    EXPECT_FALSE(users.check("Alice", "pw1", kUserLevel));
    EXPECT_TRUE(users.check("bob", "pw2", kUserLevel));
    EXPECT_FALSE(users.check("bob", "pw2", kAdminLevel));
    EXPECT_FALSE(users.check("bob", "pw1", kUserLevel));
    // carol was configured without a password, so only the empty one fits. dave is unknown and
    // fails even with an empty one: an absent user must not be treated like a user without a
    // password.
    EXPECT_TRUE(users.check("carol", "", kUserLevel));
    EXPECT_FALSE(users.check("carol", "x", kUserLevel));
    EXPECT_FALSE(users.check("dave", "", kUserLevel));
    // A second record of a name is tried as well.
    users.add_line("bob:other:a");
    // The first bob record does not match "other", so the search has to go on to the later one,
    // which also brings the admin level. The first record stays usable with "pw2".
    EXPECT_TRUE(users.check("bob", "other", kAdminLevel));
    EXPECT_TRUE(users.check("bob", "pw2", kUserLevel));
}

TEST(AdminUsers, FindByAddress) {
    AdminUsers users;
    users.assign({"alice:pw:a:10.0.0.1", "bob::x:10.0.0.2", "carol:1::10.0.0.3", "dave:2::10.0.0.3",
                  "erin:3::10.0.0.4", "erin:4:a:10.0.0.4", "frank"});
    AdminUser found;
    ASSERT_TRUE(users.find_by_address("10.0.0.1", found));
    EXPECT_EQ(found.name(), "alice");
    ASSERT_TRUE(users.find_by_address("10.0.0.2", found));
    EXPECT_EQ(found.name(), "bob");
    // Two users on one address: neither.
    EXPECT_FALSE(users.find_by_address("10.0.0.3", found));
    // Two records of one user: the first.
    ASSERT_TRUE(users.find_by_address("10.0.0.4", found));
    // Of the two erin records only the second has the "a" flag, so a false here tells that the
    // first was returned.
    EXPECT_FALSE(found.is_admin());
    EXPECT_FALSE(users.find_by_address("10.0.0.9", found));
    // Users without an address are never found by the empty address.
    EXPECT_FALSE(users.find_by_address("", found));
    // has_address asks about one named user, so the address that carol shares with dave counts
    // here although find_by_address refuses it.
    EXPECT_TRUE(users.has_address("carol", "10.0.0.3"));
    EXPECT_FALSE(users.has_address("carol", "10.0.0.4"));
    EXPECT_FALSE(users.has_address("frank", ""));
}

TEST(AdminUsers, LoggedOutFlagIsTakenOnce) {
    AdminUsers users;
    users.assign({"bob:a", "bob:b", "alice"});
    EXPECT_FALSE(users.take_logged_out_flag("bob"));
    users.set_logged_out("bob");
    // The flag goes to every record of the name, both bobs here, and leaves alice alone.
    EXPECT_TRUE(users.users()[0].is_logged_out());
    EXPECT_TRUE(users.users()[1].is_logged_out());
    EXPECT_FALSE(users.users()[2].is_logged_out());
    // One take has to clear the flag on both bob records; if it cleared just the first, the next
    // call would find the second and return true again.
    EXPECT_TRUE(users.take_logged_out_flag("bob"));
    EXPECT_FALSE(users.take_logged_out_flag("bob"));
    EXPECT_FALSE(users.take_logged_out_flag("nobody"));
}

struct CredentialsCase {
    std::string value;
    bool read;
    const char* user;
    const char* password;
};

TEST(BasicCredentials, Forms) {
    // The decoded text is split at its first ':', so "Bob:a:b" gives the user "Bob" and the
    // password "a:b", with the case of the name kept. A lone ":" is valid and gives two empty
    // texts, while "bob" without any ':' is refused.
    const CredentialsCase cases[] = {
        {"Basic " + base64_encode("bob:secret"), true, "bob", "secret"},
        {"basic   " + base64_encode("bob:secret") + "  ", true, "bob", "secret"},
        {"BASIC " + base64_encode("Bob:a:b"), true, "Bob", "a:b"},
        {"Basic " + base64_encode(":"), true, "", ""},
        {"Basic " + base64_encode("bob"), false, "", ""},
        {"Digest " + base64_encode("bob:secret"), false, "", ""},
        {"Basic", false, "", ""},
        {"Basically " + base64_encode("bob:x"), false, "", ""},
        {"", false, "", ""},
    };
    for (const CredentialsCase& c : cases) {
        SCOPED_TRACE(c.value);
        std::string user, password;
        EXPECT_EQ(parse_basic_credentials(c.value, user, password), c.read);
        // Refused values must leave both outputs empty, so half-read credentials such as the "bob"
        // without a ':' never reach the caller.
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    EXPECT_EQ(credentials_header(true), "Authorization");
    EXPECT_EQ(credentials_header(false), "Proxy-Authorization");
}

}  // namespace
}  // namespace kelp
