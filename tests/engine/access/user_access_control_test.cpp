// The access check inside the request handler, over a loopback connection: the 403 page
// with the connection closed, the 407 and 401 challenges on a connection that carries the
// next attempt, and logins that then pass.
#include "engine/access/user_access_control.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/text/base64.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"

namespace kelp {
namespace {

// Sends HTTP requests over one connection to a handler that asks a UserAccessControl first, then
// judges the outcome by status, headers, log lines and the login cache. A test fills the users or
// the address lists, calls start(), and then alternates send and read_response, because the
// answers come back in order on the same connection. A status of 404 stands for a request that
// passed the check.
class UserAccessControlTest : public ::testing::Test {
protected:
    void start() {
        // The check gets the fixture's own users and logins, which lets a test look into the login
        // cache after a request.
        harness.objects.access_control = std::make_unique<UserAccessControl>(harness.objects, users, logins);
        ASSERT_TRUE(harness.start());
    }

    // A proxy request; the default forwarding step answers it with 404, which tells that
    // it passed the check.
    std::string proxy_request(const std::string& credentials = "") {
        // The full URL in the request line makes this a request to be forwarded. Without
        // credentials the header is left out altogether, not sent empty.
        std::string request = "GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n";
        if (!credentials.empty()) request += "Proxy-Authorization: Basic " + base64_encode(credentials) + "\r\n";
        return request + "\r\n";
    }

    bool has_line(const std::string& tail) const { return log.has_line_ending(tail); }

    test::LogCapture log;
    AdminUsers users;
    LoginCache logins;
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(UserAccessControlTest, DeniedClientGets403AndTheConnectionEnds) {
    harness.objects.client_list.add_list(false, "127.0.0.0/8");
    harness.objects.admin_list.add_list(true, "10.9.9.9");
    start();
    ASSERT_TRUE(harness.send(proxy_request()));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 403);
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_TRUE(has_line("ERROR: Denied access to 127.0.0.1"));
}

TEST_F(UserAccessControlTest, ChallengeThenLoginOnTheSameConnection) {
    users.assign({"bob:secret"});
    start();
    ASSERT_TRUE(harness.send(proxy_request()));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 407);
    EXPECT_EQ(response.header("Proxy-Authenticate"), "Basic realm=\"Proxy Authentication\"");
    EXPECT_TRUE(body.empty());

    // This goes out on the connection that carried the first 407; had the handler closed it after
    // the challenge, the attempt could not be answered.
    ASSERT_TRUE(harness.send(proxy_request("bob:wrong")));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 407);
    EXPECT_TRUE(has_line("ERROR: Login failed from 127.0.0.1"));
    // A failed login is logged with the address, but the password that was tried must not appear
    // in any line.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;

    ASSERT_TRUE(harness.send(proxy_request("bob:secret")));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 404);
    // A login that passed is also entered in the cache under the user's name.
    EXPECT_TRUE(logins.is_fresh("bob"));
}

TEST_F(UserAccessControlTest, OwnPagesAreChallengedWith401) {
    users.assign({"bob:secret"});
    start();
    // A path instead of a full URL, with the proxy's own name as Host, asks for one of its own
    // pages, so the challenge is 401 with "WWW-Authenticate" and not 407.
    ASSERT_TRUE(harness.send("GET /doc/index.html HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self +
                             "\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 401);
    EXPECT_EQ(response.header("WWW-Authenticate"), "Basic realm=\"Proxy Authentication\"");
    // Credentials for the proxy's own pages come in "Authorization".
    ASSERT_TRUE(harness.send("GET /doc/index.html HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self +
                             "\r\nAuthorization: Basic " + base64_encode("bob:secret") + "\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    // 404 in place of a second 401 shows that the credentials were accepted, on the connection
    // that carried the challenge.
    EXPECT_EQ(response.status(), 404);
}

}  // namespace
}  // namespace kelp
