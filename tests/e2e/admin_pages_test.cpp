// The built program and curl: the proxy's own pages and objects, the address lists and the
// users' logins as a client meets them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket_stream.h"
#include "support/free_port.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

// Runs the built server as a separate process on a free loopback port and checks what curl gets
// back. start() writes a configuration to the scratch directory, spawns the program and returns
// once the port accepts a connection. After that get() addresses it as a web server and
// via_proxy() as a proxy; both go through curl(), which collects the answer from files. logged()
// checks the program's own log, and TearDown() expects exit code 0 after SIGTERM, so a test covers
// shutdown too.
constexpr const char* kCurl = "/usr/bin/curl";

struct CurlAnswer {
    int status = 0;
    std::string head;
    std::string body;
};

class AdminPagesRun : public ::testing::Test {
protected:
    void SetUp() override {
        port = test::free_loopback_port();
        ASSERT_GT(port, 0);
        // The trailing slash matters, because file names are appended to this string directly.
        dir = scratch.path().string() + "/";
        own = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        // There is no server when a test ends before start() has spawned one.
        if (server) {
            server->send(SIGTERM);
            EXPECT_EQ(server->wait(), 0) << server->err();
        }
    }

    // Starts the program with the extra configuration lines and waits until it listens.
    void start(const std::string& settings = "") {
        const std::string config = dir + "kelp.cfg";
        // The extra settings go last and are copied as they are, so each line in them needs its
        // own line end.
        test::write_file(config, "bind_to = 127.0.0.1:" + std::to_string(port) + "\nlog_dir = " + dir +
                                     "logs\ndata_dir = " + dir + "data\nhttp_root_dir = " KELP_SOURCE_DIR
                                     "/httproot\n" + settings);
        server = std::make_unique<test::SpawnedProgram>(KELP_BINARY, std::vector<std::string>{"-d", "-c", config});
        // A refused connection is tried again after 10 ms, so a server that never listens fails
        // the test after 1000 tries, ten seconds or more.
        for (int i = 0; i < 1000; ++i) {
            SocketStream probe;
            if (probe.connect(HostPort("127.0.0.1", port), 1000)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the server does not listen";
    }

    // One request with curl; the arguments come before the URL.
    CurlAnswer curl(std::vector<std::string> args, const std::string& url) {
        const std::string head = dir + "head", body = dir + "body";
        std::vector<std::string> all = {"-s", "--path-as-is", "-o", body, "-D", head, "-w", "%{http_code}"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(url);
        const test::ProgramResult result = test::run_program(kCurl, all);
        CurlAnswer answer;
        // curl prints 000 when it got no response, so a failed transfer shows up as status 0; its
        // exit code is not kept.
        answer.status = std::atoi(result.out.c_str());
        answer.head = test::read_file(head);
        answer.body = test::read_file(body);
        return answer;
    }
    // Straight to the proxy, as to a web server.
    CurlAnswer get(const std::string& path, std::vector<std::string> args = {}) {
        // Keeps curl from using a proxy named in the environment, which would turn the direct
        // request into a proxied one.
        args.insert(args.begin(), {"--noproxy", "*"});
        return curl(args, own + path);
    }
    // Through the proxy.
    CurlAnswer via_proxy(const std::string& url, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"-x", own});
        return curl(args, url);
    }

    // Reads the log below the log_dir that start() configures, so it is of use only after start().
    int logged(const std::string& message) const {
        return test::count_of(test::log_messages(dir + "logs/kelp.log"), message);
    }

    // Declared before the server, so the process object is destroyed before the directory that
    // holds its files.
    test::ScratchDirectory scratch;
    int port = 0;
    std::string dir;
    std::string own;
    std::unique_ptr<test::SpawnedProgram> server;
};

// The line end is part of the search, so a value with anything after it does not match:
// "Content-Type: image/gif" must end there.
bool has_header(const CurlAnswer& answer, const std::string& line) {
    return answer.head.find(line + "\r\n") != std::string::npos;
}

TEST_F(AdminPagesRun, OwnPagesAndObjectsWithoutUsers) {
    start();
    const CurlAnswer main = get("/");
    EXPECT_EQ(main.status, 200);
    EXPECT_NE(main.body.find("Main Page"), std::string::npos);
    EXPECT_NE(main.body.find("Unknown User"), std::string::npos);
    EXPECT_TRUE(has_header(main, "X-Frame-Options: DENY")) << main.head;

    const CurlAnswer gif = get("/null.gif");
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.body.size(), 43u);
    EXPECT_TRUE(has_header(gif, "Content-Type: image/gif")) << gif.head;
    // A date in the past marks the image as already expired for caches.
    EXPECT_TRUE(has_header(gif, "Expires: Fri, 15 Apr 1994 00:00:00 GMT")) << gif.head;
    EXPECT_FALSE(has_header(gif, "X-Frame-Options: DENY"));

    const CurlAnswer html = get("/null.html");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.body, "");
    EXPECT_TRUE(has_header(html, "Content-Length: 0")) << html.head;

    // Paths must match exactly: neither a doubled slash nor a capital letter leads to a page.
    EXPECT_EQ(via_proxy(own + "//filters").status, 404);
    EXPECT_EQ(get("/Filters").status, 404);
}

TEST_F(AdminPagesRun, UsersAreAskedForCredentialsAndRemembered) {
    // bob's line has an empty third field and ends with his address; boss has "a" there, and of
    // the two only boss gets the main page below.
    start("user = bob:secret::127.0.0.1\nuser = boss:boss-pw:a\n");
    // Nothing forwards yet: a request that passed is answered as one whose server cannot be
    // reached.
    EXPECT_EQ(via_proxy("http://example.invalid/").status, 407);
    // Missing credentials give 407 to a proxy request but 401 to a direct one.
    EXPECT_EQ(get("/").status, 401);
    EXPECT_EQ(via_proxy("http://example.invalid/", {"--proxy-user", "bob:wrong"}).status, 407);
    // Three requests were refused by now, but only the one with a wrong password counts as a
    // failed login.
    EXPECT_EQ(logged("ERROR: Login failed from 127.0.0.1"), 1);
    EXPECT_EQ(via_proxy("http://example.invalid/", {"--proxy-user", "bob:secret"}).status, 404);
    // Remembered for bob's own address: no credentials needed now.
    EXPECT_EQ(via_proxy("http://example.invalid/").status, 404);
    // The administration pages want an administrator.
    EXPECT_EQ(get("/", {"--user", "bob:secret"}).status, 401);
    const CurlAnswer main = get("/", {"--user", "boss:boss-pw"});
    EXPECT_EQ(main.status, 200);
    EXPECT_NE(main.body.find("<b>boss</b>"), std::string::npos);
    // curl sends Basic credentials in Base64, so the plain word could get into the log only if the
    // program wrote the decoded password.
    EXPECT_EQ(test::read_file(dir + "logs/kelp.log").find("secret"), std::string::npos) << "no password in the log";
}

TEST_F(AdminPagesRun, DeniedClientGets403) {
    start("client_ip_deny = 127.0.0.1\nadmin_ip_allow = 10.9.9.9\n");
    EXPECT_EQ(via_proxy("http://example.invalid/").status, 403);
    EXPECT_EQ(logged("ERROR: Denied access to 127.0.0.1"), 1);
    // The null objects are served all the same.
    EXPECT_EQ(get("/null.gif").status, 200);
}

TEST_F(AdminPagesRun, AddressOutsideTheAdministratorsListCannotOpenTheMainPage) {
    start("admin_ip_allow = 127.0.0.1\n");
    const CurlAnswer outside = get("/", {"--interface", "127.0.0.2"});
    EXPECT_EQ(outside.status, 403);
    EXPECT_EQ(outside.body.find("Main Page"), std::string::npos);
    EXPECT_EQ(logged("ERROR: Denied administrative access to 127.0.0.2"), 1);
    // The same address may still use the proxy.
    EXPECT_EQ(via_proxy("http://example.invalid/", {"--interface", "127.0.0.2"}).status, 404);
    EXPECT_EQ(get("/").status, 200);
}

}  // namespace
}  // namespace kelp
