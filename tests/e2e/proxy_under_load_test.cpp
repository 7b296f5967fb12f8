// The built proxy against slow, idle and hostile clients and servers: heads sent a byte at a
// time and idle kept-alive connections cost no worker and end at their time-out, a CONNECT
// to the proxy itself is refused, an origin that answers with interim responses without end
// gets the error page, a client that leaves ends the wait on its origin, a stop ends the
// transfers under way, and an address that keeps failing its logins is refused a while.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket_stream.h"
#include "support/curl_client.h"
#include "support/http_origin.h"
#include "support/loopback_client.h"
#include "support/loopback_servers.h"
#include "support/proxy_test.h"
#include "support/server_log.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::HttpOrigin;
using test::OriginReply;

// Whether the peer ends the connection within 10 s, after whatever it sent: a read that
// gets nothing without a time-out.
bool ended_by_peer(SocketStream& socket) {
    socket.set_receive_timeout(10000);
    char buffer[4096];
    while (socket.read(buffer, sizeof buffer) > 0) {
    }
    return socket.last_error() == 0;
}

// Reads what comes until the peer ends the connection or it is quiet for the socket's
// receive time-out.
std::string read_answer(SocketStream& socket) {
    std::string data;
    char buffer[4096];
    while (std::size_t got = socket.read(buffer, sizeof buffer)) data.append(buffer, got);
    return data;
}

class ProxyUnderLoad : public test::ProxyTest {
protected:
    HttpOrigin origin{test::always(test::reply_with("fine"))};

    int count_logged(const std::string& message) {
        return test::count_of(test::log_messages(proxy().folder() + "/logs/kelp.log"), message);
    }
    // A GET of the origin through the proxy, given up after 8 s.
    CurlResult get(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-m", "8"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(origin.url("/"));
        return through_proxy(args);
    }
};

TEST_F(ProxyUnderLoad, HeadsSentAByteAtATimeTakeNoWorkerAndEndAtTheirTimeOut) {
    start_proxy("max_threads = 5\nclient_timeout = 5");
    // Twice as many slow heads as there are workers, each begun and going on a byte at a time.
    std::vector<std::unique_ptr<SocketStream>> slow;
    for (int i = 0; i < 10; ++i) {
        auto client = test::connect_to(proxy().port());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->write_string("G"));
        slow.push_back(std::move(client));
    }
    const CurlResult answered = get();
    EXPECT_EQ(answered.exit_code, 0) << answered.errors;
    EXPECT_EQ(answered.body, "fine");

    // A byte every half second would keep a head going for ever if each read had the whole
    // time-out; the head as a whole has five seconds from its first byte.
    const std::string rest = "ET / HTTP/1.1\r\nHost: x\r\n";
    std::size_t open = slow.size();
    for (std::size_t sent = 0; open > 0 && sent < 60; ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        open = 0;
        for (auto& client : slow) {
            if (!client) continue;
            if (client->write_string(std::string(1, rest[sent % rest.size()])) && !client->is_readable()) {
                ++open;
            } else {
                client.reset();
            }
        }
    }
    EXPECT_EQ(open, 0u) << "slow heads still open after 30 s";
}

TEST_F(ProxyUnderLoad, IdleKeptAliveConnectionsTakeNoWorker) {
    start_proxy("max_threads = 5\nclient_timeout = 300");
    const std::string request = "GET " + origin.url("/") + " HTTP/1.1\r\nHost: " + origin.authority() + "\r\n\r\n";
    std::vector<std::unique_ptr<SocketStream>> idle;
    for (int i = 0; i < 100; ++i) {
        auto client = test::connect_to(proxy().port());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->write_string(request));
        char answer[512];
        ASSERT_GT(client->read(answer, sizeof answer), 0u) << i;
        idle.push_back(std::move(client));
    }
    // Every worker would be waiting for the next request of one of them.
    const CurlResult fresh = get();
    EXPECT_EQ(fresh.exit_code, 0) << fresh.errors;
    EXPECT_EQ(fresh.body, "fine");
    // The idle connections are still served when they come back.
    ASSERT_TRUE(idle.front()->write_string(request));
    char answer[512];
    EXPECT_GT(idle.front()->read(answer, sizeof answer), 0u);
}

TEST_F(ProxyUnderLoad, ACONNECTToTheProxysOwnAddressIsRefusedLikeAClosedPort) {
    start_proxy("tunnel_ports = *");
    for (const std::string host : {"127.0.0.1", "localhost", "127.0.0.2"}) {
        SCOPED_TRACE(host);
        auto client = test::connect_to(proxy().port());
        ASSERT_NE(client, nullptr);
        const std::string target = host + ":" + std::to_string(proxy().port());
        ASSERT_TRUE(client->write_string("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
        char answer[64] = {};
        ASSERT_GT(client->read(answer, sizeof answer - 1), 0u);
        EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    }
    EXPECT_EQ(count_logged("ERROR: Tunneling is disabled for port " + std::to_string(proxy().port())), 1)
        << "the repeats are counted";
    // Other ports still tunnel.
    const CurlResult tunneled = get({"-p"});
    EXPECT_EQ(tunneled.exit_code, 0) << tunneled.errors;
    EXPECT_EQ(tunneled.body, "fine");
}

TEST_F(ProxyUnderLoad, AnOriginThatAnswersWithInterimResponsesWithoutEndGetsTheErrorPage) {
    start_proxy();
    HttpOrigin endless([] {
        OriginReply reply = test::reply_with("never reached");
        reply.interim.assign(30, 102);
        return test::always(reply);
    }());
    const CurlResult got = through_proxy({"-m", "8", endless.url("/")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.status(), 502);
    EXPECT_EQ(got.body.find("never reached"), std::string::npos);
    EXPECT_EQ(count_logged("INFO: Response: HTTP/1.1 102 Interim"), 1) << "the later ones at DEBUG";
}

TEST_F(ProxyUnderLoad, AClientThatLeavesWhileItsOriginIsSilentEndsTheUpstreamConnection) {
    start_proxy("server_timeout = 120");
    test::OriginServer silent;
    auto client = test::connect_to(proxy().port());
    ASSERT_NE(client, nullptr);
    const std::string target = silent.address().to_string();
    ASSERT_TRUE(client->write_string("GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    SocketStream* upstream = silent.connection(0);
    ASSERT_NE(upstream, nullptr);
    char head[256];
    ASSERT_GT(upstream->read(head, sizeof head), 0u) << "the request reached the origin";
    client.reset();
    EXPECT_TRUE(ended_by_peer(*upstream)) << "the proxy went on waiting for the origin";
    EXPECT_TRUE(test::wait_until([&] { return count_logged("INFO: Disconnected from " + target) == 1; }));
}

TEST_F(ProxyUnderLoad, AStopEndsTransfersWaitingOnTheirOriginAndTunnels) {
    start_proxy("server_timeout = 120\ntunnel_ports = *\ntunnel_timeout = 600");
    test::OriginServer silent;
    const std::string target = silent.address().to_string();
    auto waiting = test::connect_to(proxy().port());
    auto tunneled = test::connect_to(proxy().port());
    ASSERT_TRUE(waiting && tunneled);
    ASSERT_TRUE(waiting->write_string("GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    ASSERT_TRUE(tunneled->write_string("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    ASSERT_NE(silent.connection(1), nullptr) << "both reached the origin";
    char established[64];
    ASSERT_GT(tunneled->read(established, sizeof established), 0u);

    stop_proxy();  // exit status 0 within the wait
    EXPECT_EQ(read_answer(*waiting), "");
    EXPECT_EQ(read_answer(*tunneled), "");
    EXPECT_TRUE(ended_by_peer(*silent.connection(0)));
    EXPECT_TRUE(ended_by_peer(*silent.connection(1)));
}

TEST_F(ProxyUnderLoad, AnAddressThatKeepsFailingItsLoginsIsChallengedWithoutACheckForAMinute) {
    start_proxy("user = alice:secret");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(get({"--proxy-user", "alice:wrong"}).status(), 407) << i;
    const CurlResult right_here = get({"--proxy-user", "alice:secret"});
    EXPECT_EQ(right_here.status(), 407) << "the right password from the same address is not checked";
    const CurlResult elsewhere = get({"--interface", "127.0.0.2", "--proxy-user", "alice:secret"});
    EXPECT_EQ(elsewhere.status(), 200) << elsewhere.errors;
    EXPECT_EQ(elsewhere.body, "fine");
    EXPECT_EQ(count_logged("ERROR: Login failed from 127.0.0.1"), 1) << "the repeats are counted";
    EXPECT_EQ(count_logged("ERROR: Too many failed logins from 127.0.0.1; its logins are refused for a minute"), 1);
}

}  // namespace
}  // namespace kelp
