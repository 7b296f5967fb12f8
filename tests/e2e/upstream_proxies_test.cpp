// The built proxy forwarding through real upstream proxies (Debian's squid and tinyproxy,
// started by the test on loopback): the proxy mappings choose them, their ranks follow
// their answers and survive a restart in data/proxies, the mapping's direct flag decides
// once every proxy failed, and the forwarding switch turns them all off.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/http_origin.h"
#include "support/loopback_servers.h"
#include "support/proxy_test.h"
#include "support/squid_instance.h"
#include "support/tinyproxy_instance.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::OriginRequest;

// A loopback port held by a socket that is bound but never listens: every connection to
// it is refused, and no other program can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int descriptor_ = -1;
    int port_ = 0;
};

class UpstreamProxies : public test::ProxyTest {
protected:
    void SetUp() override {
        if (!test::squid_installed() || !test::tinyproxy_installed())
            GTEST_SKIP() << "squid or tinyproxy is not installed (make deps installs them)";
        ASSERT_TRUE(squid.running()) << "squid did not start: " << squid.cache_log();
        ASSERT_TRUE(tinyproxy.running()) << "tinyproxy did not start: " << tinyproxy.log();
        ASSERT_NE(closed.port(), 0);
        ASSERT_NE(origin.port(), 0);
    }

    // One mapping for every host: the refusing port, squid, tinyproxy, in that order.
    void write_mappings(bool direct) {
        test::write_file(mappings, "name = Everything\ninclude = *\n"
                                   "proxy = " + closed.address() + "\n"
                                   "proxy = " + squid.address() + "\n"
                                   "proxy = " + tinyproxy.address() + "\n"
                                   "direct = " + (direct ? "true" : "false") + "\n\n");
    }
    void start_kelp(const std::string& more = "") {
        start_proxy("proxy_file = " + mappings + "\ndata_dir = " + data + "\n" + more);
    }

    std::string state() const { return test::read_file(data + "/proxies"); }
    std::string state_with(int closed_rank, int squid_rank, int tinyproxy_rank) const {
        const auto record = [](const std::string& address, int rank) {
            return "address = " + address + "\r\nrank = " + std::to_string(rank) + "\r\n\r\n";
        };
        return record(closed.address(), closed_rank) + record(squid.address(), squid_rank) +
               record(tinyproxy.address(), tinyproxy_rank);
    }
    bool logged(const std::string& text) { return proxy().log().find(text) != std::string::npos; }
    std::string rank_line(const char* verb, const std::string& address, int rank) {
        return std::string("DEBUG: ") + verb + " proxy " + address + ", new rank = " + std::to_string(rank);
    }

    OriginRequest last_origin_request() { return origin.requests().back(); }

    test::SquidInstance squid;
    test::TinyproxyInstance tinyproxy;
    RefusingPort closed;
    test::HttpOrigin origin{test::always(test::reply_with("from the origin"))};
    test::ScratchDirectory scratch;
    const std::string mappings = scratch.file("proxies.cfg");
    const std::string data = scratch.file("data");
};

TEST_F(UpstreamProxies, RequestsFollowTheRanksOfTheMappedProxies) {
    write_mappings(false);
    start_kelp();

    // All three start at 20, so they are tried in the mapping's order.
    CurlResult got = through_proxy({origin.url("/first")});
    ASSERT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, "from the origin");
    ASSERT_TRUE(origin.wait_for_requests(1));
    EXPECT_NE(last_origin_request().header("Via").find("squid"), std::string::npos);
    EXPECT_TRUE(test::wait_until([&] { return squid.access_log().find("GET " + origin.url("/first")) != std::string::npos; }))
        << squid.access_log();
    EXPECT_TRUE(logged(rank_line("Demoting", closed.address(), 10)));
    EXPECT_TRUE(logged(rank_line("Promoting", squid.address(), 21)));
    EXPECT_TRUE(test::wait_until([&] { return state() == state_with(10, 21, 20); }, 10000)) << state();

    // A restart keeps the ranks: squid is tried first now, the refusing port not at all.
    stop_proxy();
    start_kelp();
    got = through_proxy({origin.url("/restarted")});
    ASSERT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_TRUE(logged(rank_line("Promoting", squid.address(), 22)));
    EXPECT_FALSE(logged("Demoting proxy")) << proxy().log();
    EXPECT_TRUE(test::wait_until([&] { return state() == state_with(10, 22, 20); }, 10000)) << state();

    // Squid gone: its pooled connection is dropped, it is demoted, tinyproxy serves.
    squid.stop();
    got = through_proxy({origin.url("/tinyproxy")});
    ASSERT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    EXPECT_EQ(got.body, "from the origin");
    ASSERT_TRUE(origin.wait_for_requests(3));
    EXPECT_EQ(last_origin_request().target, "/tinyproxy");
    EXPECT_NE(last_origin_request().header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_TRUE(test::wait_until([&] { return tinyproxy.log().find("GET " + origin.url("/tinyproxy")) != std::string::npos; }))
        << tinyproxy.log();
    EXPECT_TRUE(logged(rank_line("Demoting", squid.address(), 11)));
    EXPECT_TRUE(logged(rank_line("Promoting", tinyproxy.address(), 21)));

    // No proxy left and no direct connection allowed: the proxy's own error page.
    tinyproxy.stop();
    got = through_proxy({origin.url("/nowhere")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 404);
    EXPECT_TRUE(logged(rank_line("Demoting", tinyproxy.address(), 10)));
    EXPECT_TRUE(logged(rank_line("Demoting", squid.address(), 5)));
    EXPECT_TRUE(logged(rank_line("Demoting", closed.address(), 5)));
    EXPECT_EQ(origin.requests().size(), 3u);

    // With direct connections allowed the origin is reached without a proxy.
    stop_proxy();
    write_mappings(true);
    start_kelp();
    got = through_proxy({origin.url("/direct")});
    ASSERT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 200);
    ASSERT_TRUE(origin.wait_for_requests(4));
    EXPECT_EQ(last_origin_request().target, "/direct") << "the origin form: no proxy in between";
    EXPECT_FALSE(test::has_header(last_origin_request().headers, "Via"));
}

TEST_F(UpstreamProxies, WithForwardingOffEveryRequestGoesDirect) {
    test::write_file(mappings, "name = Squid only\ninclude = *\nproxy = " + squid.address() + "\ndirect = false\n\n");
    start_kelp("forwarding = false");
    for (const char* path : {"/one", "/two"}) {
        const CurlResult got = through_proxy({origin.url(path)});
        ASSERT_EQ(got.exit_code, 0) << got.errors;
        EXPECT_EQ(got.status(), 200);
    }
    ASSERT_TRUE(origin.wait_for_requests(2));
    for (const OriginRequest& request : origin.requests()) {
        EXPECT_EQ(request.target.front(), '/') << request.target;
        EXPECT_FALSE(test::has_header(request.headers, "Via")) << request.head;
    }
    EXPECT_EQ(squid.access_log().find(origin.url("/")), std::string::npos) << squid.access_log();
    EXPECT_FALSE(logged("Promoting proxy"));
    EXPECT_FALSE(logged("Demoting proxy"));
}

}  // namespace
}  // namespace kelp
