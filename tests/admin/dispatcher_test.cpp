// Requests addressed to the proxy over a loopback connection: the main page in its frame,
// the built-in objects for every client, empty "null." bodies, names outside the table,
// the host names the pages answer under, logout and the unsupported-protocol page.
#include "admin/dispatcher.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "admin/builtin_objects.h"
#include "engine/access/user_access_control.h"
#include "foundation/text/base64.h"
#include "support/capture_log.h"
#include "support/handler_harness.h"

namespace kelp {
namespace {

// Sends real HTTP requests to a proxy handler and checks the status, headers, body, log lines and
// whether the connection ends. A test first sets its lists, users and names, then calls start(),
// which installs the access control and the admin pages and starts the harness. After that,
// exchange() sends a request and leaves the answer in response and body, where the next exchange
// overwrites it. The users and the login cache belong to the fixture and are shared by the access
// control and the pages, so a logout made by a page affects later logins. Where a test needs a new
// connection or another setup, it builds a second harness on the same users and logins.
class DispatcherTest : public ::testing::Test {
protected:
    void start() {
        harness.objects.access_control = std::make_unique<UserAccessControl>(harness.objects, users, logins);
        harness.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
        // A failed ASSERT in a helper returns from the helper alone, and the test that called it
        // goes on with its next line.
        ASSERT_TRUE(harness.start());
    }

    // A request for a path of the proxy, by its listening address.
    std::string get(const std::string& path, const std::string& headers = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: " + harness.objects.redirect_to_self + "\r\n" + headers + "\r\n";
    }

    // Sends one request and reads its answer.
    void exchange(const std::string& request) {
        // If sending fails, response and body still hold the previous answer, so later checks in
        // the test may report on that one.
        ASSERT_TRUE(harness.send(request));
        ASSERT_TRUE(harness.read_response(response, body));
    }

    bool has_line(const std::string& tail) const { return log.has_line_ending(tail); }

    test::LogCapture log;
    // The users and logins are declared before the harness, so they are destroyed after the
    // services in it that work on them.
    AdminUsers users;
    LoginCache logins;
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(DispatcherTest, MainPageInItsFrameThenTheConnectionEnds) {
    start();
    // The client asks to keep the connection, yet the page ends it, as the last check of this test
    // shows.
    exchange(get("/", "Connection: keep-alive\r\n"));
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(response.header("Expires"), "Fri, 15 Apr 1994 00:00:00 GMT");
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_NE(body.find("<title>Kelp: Filtering HTTP Proxy</title>"), std::string::npos);
    EXPECT_NE(body.find("<h3>Main Page</h3>"), std::string::npos);
    // No users are configured, so the request is let in without credentials and the page has no
    // name to show.
    EXPECT_NE(body.find("&ldquo;<b>Unknown User</b>&rdquo; from <b>127.0.0.1</b>"), std::string::npos);
    EXPECT_NE(body.find("<font color=\"red\">home</font>"), std::string::npos);
    EXPECT_TRUE(harness.connection_ended());
}

TEST_F(DispatcherTest, EmptyPathIsTheMainPage) {
    start();
    // The absolute form stops after the host and port, with no slash, and must still lead to the
    // entry with the empty name.
    exchange("GET http://" + harness.objects.redirect_to_self + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(body.find("<h3>Main Page</h3>"), std::string::npos);
}

TEST_F(DispatcherTest, PseudoDomainNamesTheProxy) {
    harness.objects.pseudo_domain = "kelp";
    start();
    // The pseudo domain works without a port, although the proxy listens on a port of its own.
    exchange("GET http://kelp/ HTTP/1.1\r\n\r\n");
    EXPECT_NE(body.find("<h3>Main Page</h3>"), std::string::npos);
}

TEST_F(DispatcherTest, MainPageNeedsAnAdministratorsAddress) {
    // The list now admits another loopback address, while the test connects from 127.0.0.1. The
    // refusal is a 403 and not a 401, since no credentials could help.
    harness.objects.admin_list.add_list(true, "127.0.0.2");
    start();
    exchange(get("/"));
    EXPECT_EQ(response.status(), 403);
    EXPECT_TRUE(has_line("ERROR: Denied administrative access to 127.0.0.1"));
    EXPECT_EQ(body.find("Main Page"), std::string::npos);
}

TEST_F(DispatcherTest, MainPageShowsTheAdministratorEscaped) {
    // The third field, "a", marks an administrator. The name contains markup so that the page has
    // something to escape.
    users.assign({"<i>boss</i>:pw:a"});
    start();
    exchange(get("/"));
    EXPECT_EQ(response.status(), 401);
    // This goes out on the connection that carried the 401, so a challenge must leave the
    // connection open.
    exchange(get("/", "Authorization: Basic " + base64_encode("<i>boss</i>:pw") + "\r\n"));
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(body.find("&ldquo;<b>&lt;i&gt;boss&lt;/i&gt;</b>&rdquo; from <b>127.0.0.1</b>"), std::string::npos);
}

TEST_F(DispatcherTest, UserWithoutAdminFlagIsChallengedOnTheMainPage) {
    users.assign({"bob:pw"});
    start();
    // The password is right but the account has no "a" flag, and the answer is a new challenge
    // rather than a 403.
    exchange(get("/", "Authorization: Basic " + base64_encode("bob:pw") + "\r\n"));
    EXPECT_EQ(response.status(), 401);
}

// One request path with the exact body and content type it must give. The body is a view with its
// own length, so zero bytes inside an object do not cut the comparison short.
struct ObjectCase {
    const char* path;
    std::string_view bytes;
    const char* type;
};

TEST_F(DispatcherTest, BuiltInObjectsForEveryClientOnOneConnection) {
    // Neither list lets this client in: the null objects are served all the same.
    harness.objects.client_list.add_list(false, "*");
    harness.objects.admin_list.add_list(true, "10.9.9.9");
    // With a user configured, the main page would ask for credentials. The requests below carry
    // none and must still get their objects.
    users.assign({"bob:pw"});
    start();
    // The type follows what is sent and not the name, so "/null.png" is answered as image/gif.
    // "/null.html" has an empty body, and the query in the last row plays no part in finding the
    // object.
    const ObjectCase cases[] = {
        {"/null.gif", null_gif(), "image/gif"},
        {"/null.jpg", null_gif(), "image/gif"},
        {"/null.png", null_gif(), "image/gif"},
        {"/null.bmp", null_gif(), "image/gif"},
        {"/null.swf", null_swf(), "application/x-shockwave-flash"},
        {"/null.html", "", "text/html"},
        {"/null.gif?x=1", null_gif(), "image/gif"},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The rows share one connection, so each object must leave it open for the next, unlike
        // the main page. The empty body also needs its Content-Length of 0 for the client to see
        // where the answer ends.
        exchange(get(c.path));
        EXPECT_EQ(response.status(), 200);
        EXPECT_EQ(body, c.bytes);
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.bytes.size()));
        EXPECT_EQ(response.header("Content-Type"), c.type);
        EXPECT_EQ(response.header("Expires"), "Fri, 15 Apr 1994 00:00:00 GMT");
        // The frame header belongs to the pages and is not sent with an object.
        EXPECT_EQ(response.find_header("X-Frame-Options"), nullptr);
    }
}

TEST_F(DispatcherTest, FolderIcon) {
    start();
    exchange(get("/folder.gif"));
    EXPECT_EQ(body, folder_gif());
    EXPECT_EQ(response.header("Content-Type"), "image/gif");
}

// Answers the local file service's calls with the path it was asked for.
class LocalFileEcho : public Forwarding {
public:
    void serve_local_file(RequestHandler& handler) override {
        // Echoing the path shows both that the request reached the file service and which path it
        // was handed.
        handler.send_page_and_finish("local " + handler.request_url().path(), "text/plain");
    }
};

TEST_F(DispatcherTest, NamesOutsideTheTableGoToTheLocalFiles) {
    // The echo has to be in place before start(), like the rest of a test's setup.
    harness.objects.forwarding = std::make_unique<LocalFileEcho>();
    start();
    // "//filters" is sent in the absolute form: as an origin-form target it would read
    // as an authority. Pages still to come answer as names outside the table do.
    for (const char* path : {"/Filters", "//filters", "/reportsx", "/NULL.GIF", "/doc/index.html"}) {
        SCOPED_TRACE(path);
        exchange("GET http://" + harness.objects.redirect_to_self + path + " HTTP/1.1\r\n\r\n");
        // None of these paths has a query, so find() returns npos and substr() keeps the whole
        // path: "//filters" must come back as "local //filters" with both slashes.
        EXPECT_EQ(body, "local " + std::string(path).substr(0, std::string(path).find('?')));
    }
}

TEST_F(DispatcherTest, MissingFileIsNotFound) {
    start();
    // "/Filters" reached the echo in the test above. Here no echo is installed, and the same name
    // ends in a 404.
    exchange(get("/Filters"));
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(response.find_header("X-Frame-Options"), nullptr);
}

TEST_F(DispatcherTest, PagesAnswerOnlyUnderTheProxysOwnNames) {
    start();
    // "127.1" resolves to the loopback, so the request is the proxy's, but it is not one of
    // the names the pages answer under.
    const std::string port = std::to_string(harness.objects.listen_address.port);
    // The port is needed in the URL, because the request must address the port this proxy listens
    // on.
    exchange("GET http://127.1:" + port + "/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.status(), 403);
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_TRUE(has_line("ERROR: Denied administration page for host 127.1 to 127.0.0.1"));
}

TEST_F(DispatcherTest, NullObjectsAnswerUnderAnyNameOfTheProxy) {
    start();
    const std::string port = std::to_string(harness.objects.listen_address.port);
    // The same host name is refused for the main page in the test above; the null objects do not
    // depend on the name used.
    exchange("GET http://127.1:" + port + "/null.gif HTTP/1.1\r\n\r\n");
    EXPECT_EQ(body, null_gif());
}

TEST_F(DispatcherTest, LogoutChallengesTheNextRequestWithTheSameCredentials) {
    users.assign({"boss:pw:a"});
    start();
    const std::string credentials = "Authorization: Basic " + base64_encode("boss:pw") + "\r\n";
    // The credentials are valid, so the logout page itself is answered with 200. The logout takes
    // effect from the next request on.
    exchange(get("/logout", credentials));
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_NE(body.find("<h3>Logging out</h3>"), std::string::npos);
    EXPECT_NE(body.find("<a href=\"doc/config.html#user\">documentation</a>."), std::string::npos);
    EXPECT_EQ(body.find("&bull;"), std::string::npos);
    EXPECT_TRUE(harness.connection_ended());
    // Logging out changes two places: the cached login is no longer fresh, and the user is marked
    // as logged out.
    EXPECT_FALSE(logins.is_fresh("boss"));
    EXPECT_TRUE(users.users()[0].is_logged_out());

    // The first connection has ended, so a second harness takes over. It gets the same users and
    // logins, which is how the logout carries over to it.
    test::HandlerHarness second;
    second.objects.access_control = std::make_unique<UserAccessControl>(second.objects, users, logins);
    second.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    ASSERT_TRUE(second.start());
    // The request is written out here because get() would put the first harness's address into the
    // Host line.
    const std::string again = "GET / HTTP/1.1\r\nHost: " + second.objects.redirect_to_self + "\r\n" + credentials + "\r\n";
    ASSERT_TRUE(second.send(again));
    ASSERT_TRUE(second.read_response(response, body));
    EXPECT_EQ(response.status(), 401);
    // The identical request now succeeds: a logout refuses the credentials once, which makes a
    // browser ask again, and then accepts them.
    ASSERT_TRUE(second.send(again));
    ASSERT_TRUE(second.read_response(response, body));
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(body.find("<b>boss</b>"), std::string::npos);
}

TEST_F(DispatcherTest, UnsupportedProtocolPageLinksToTheManualOnTheProxy) {
    start();
    // A request for another scheme is sent to the page first.
    ASSERT_TRUE(harness.send("GET https://example.com/ HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 302);
    const std::string location = response.header("Location");
    // The redirect names the proxy by its own address, so the client comes back to it for the
    // explanation.
    EXPECT_EQ(location, "http://" + harness.objects.redirect_to_self + "/scheme-not-supported");

    test::HandlerHarness second;
    // No access control is installed in this harness; the page is answered without it.
    second.objects.admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.send("GET /scheme-not-supported HTTP/1.1\r\nHost: " + second.objects.redirect_to_self +
                            "\r\n\r\n"));
    ASSERT_TRUE(second.read_response(response, body));
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(body.find("<h3>Unsupported protocol</h3>"), std::string::npos);
    // The link is absolute and carries the proxy's address, so it does not depend on the address
    // the browser is showing.
    EXPECT_NE(body.find("<a href=\"http://" + second.objects.redirect_to_self +
                        "/doc/install.html#setup_blowser\">the manual</a>."),
              std::string::npos);
    EXPECT_TRUE(second.connection_ended());
}

}  // namespace
}  // namespace kelp
