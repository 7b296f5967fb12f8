// The upstream stream on loopback: the order of its tries (the connection in hand,
// proxies pooled then new, direct pooled then new), the route seam, and the pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/upstream/server_stream.h"
#include "support/capture_log.h"
#include "support/log_lines.h"
#include "support/loopback_servers.h"
#include "support/traffic_recorder.h"

namespace kelp {
namespace {

using test::has_line;

// Answers with the proxies and the direct flag it was given, and writes down what it was
// asked and told.
class ScriptedRoutes : public RouteChoice {
public:
    // When this is false the stream must not call select() or report_result() at all, which is how
    // a test tells "not asked" from "asked and given nothing".
    bool forwarding_enabled() override { return forwarding; }
    bool select(const Url& url, std::vector<HostPort>& offered, bool& allow_direct) override {
        asked.push_back(url.scheme() + "://" + url.host() + ":" + std::to_string(url.port()) +
                        url.path());
        offered = proxies;
        allow_direct = direct;
        return !offered.empty();
    }
    // Kept in call order, so comparing the whole vector checks the order of the tries as well as
    // each delta.
    void report_result(const HostPort& proxy, int delta) override {
        results.emplace_back(proxy.to_string(), delta);
    }

    bool forwarding = true;
    // Left as they are, the defaults offer no proxy and allow direct, so a test that never touches
    // the routes gets a direct connection.
    std::vector<HostPort> proxies;
    bool direct = true;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, int>> results;
};

using Results = std::vector<std::pair<std::string, int>>;

// Both servers are the same kind of loopback listener; "proxy" is one only because the routes
// offer its address. The pool and the routes are handed to the streams by pointer. The streams are
// locals of the test bodies, so they are destroyed, and give their connections back, while the
// fixture's members still exist.
class ServerStreamTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a server that
    // has no port.
    void SetUp() override {
        ASSERT_NE(origin.address().port, 0);
        ASSERT_NE(proxy.address().port, 0);
    }

    // Every call makes a separate stream over the same pool and routes. Two of them stand for two
    // client handlers, which can pass a connection on only through the pool.
    std::unique_ptr<ServerStream> stream() {
        return std::make_unique<ServerStream>(&pool, &routes);
    }

    test::LogCapture log;
    test::TrafficRecorder traffic;
    test::OriginServer origin;
    test::OriginServer proxy;
    // Declared before the pool, which is given its address, so that it is built first and
    // destroyed last.
    TimerService timer{TimerService::steady_clock_ms, false};
    ConnectionPool pool{&timer};
    ScriptedRoutes routes;
    // Used only where direct is switched off, so the requests for it go to the loopback proxy and
    // the tests need no outside network.
    const HostPort remote{"www.example.com", 80};
};

TEST_F(ServerStreamTest, WithoutAConnectionItAnswers666AndMovesNothing) {
    auto upstream = stream();
    char byte;
    // With nothing in hand every call has a defined result: reads and writes move 0 bytes, and
    // close() and release() may be called without a connection.
    EXPECT_EQ(upstream->last_error(), kNoServerConnection);
    EXPECT_EQ(upstream->read(&byte, 1), 0u);
    EXPECT_EQ(upstream->write("x", 1), 0u);
    upstream->close();
    upstream->release();
    EXPECT_FALSE(upstream->can_reuse());

    ASSERT_TRUE(upstream->connect(origin.address(), ""));
    EXPECT_EQ(upstream->last_error(), 0);
    // Releasing puts the stream back in its first state, with the same error code and no current
    // connection, whatever becomes of the connection itself.
    upstream->release();
    EXPECT_EQ(upstream->current(), nullptr);
    EXPECT_EQ(upstream->last_error(), kNoServerConnection);
    EXPECT_EQ(upstream->write("x", 1), 0u);
}

TEST_F(ServerStreamTest, TheDefaultRouteIsDirectAndTheCurrentConnectionIsReused) {
    ServerStream upstream(&pool);  // the process-wide route choice: no mapping
    ASSERT_TRUE(upstream.connect(origin.address(), "alice"));
    EXPECT_FALSE(upstream.via_proxy());
    // A new connection starts with keep off. It may be reused or pooled only after someone has
    // called set_keep(true), as the tests do in place of a keep-alive response.
    EXPECT_FALSE(upstream.keep());
    ASSERT_NE(upstream.current(), nullptr);
    EXPECT_EQ(upstream.current()->address(), origin.address());
    EXPECT_EQ(upstream.current()->server(), origin.address());

    // A keep-alive response: the next request to the same server opens nothing, also for
    // another login on the same client connection, whose traffic then counts for it.
    ASSERT_EQ(upstream.write("GET", 3), 3u);
    upstream.set_keep(true);
    ASSERT_TRUE(upstream.connect(origin.address(), "bob"));
    EXPECT_EQ(upstream.current()->user(), "bob");
    // The three bytes of "GET" were sent for alice, and changing the user to bob is what records
    // them. Were the user changed first, her traffic would be counted for him.
    EXPECT_EQ(traffic.counted(), (std::vector<test::TrafficEntry>{{"127.0.0.1", "alice", "", 0, 3}}));
    EXPECT_TRUE(has_line(log.lines(),
                         "DEBUG: Reusing current connection to " + origin.address().to_string()));
    ASSERT_NE(origin.connection(0), nullptr);
    EXPECT_EQ(origin.accepted(), 1u);

    // The response forbade keep-alive: the connection is closed, not pooled.
    upstream.set_keep(false);
    // The server and the user are the same as before, so the keep flag alone decides that a second
    // connection is opened.
    ASSERT_TRUE(upstream.connect(origin.address(), "bob"));
    EXPECT_EQ(pool.idle_count(), 0u);
    ASSERT_NE(origin.connection(1), nullptr);
    EXPECT_TRUE(has_line(log.lines(), "INFO: Disconnected from " + origin.address().to_string()));
}

TEST_F(ServerStreamTest, AConnectionInHandThatIsNoLongerQuietIsNotReused) {
    auto upstream = stream();
    ASSERT_TRUE(upstream->connect(origin.address(), ""));
    upstream->set_keep(true);
    SocketStream* peer = origin.connection(0);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->write_string("unasked"));
    // The peer's bytes need a moment to cross the loopback. Without this wait can_reuse() could
    // look before they arrive and still find the connection quiet.
    ASSERT_TRUE(test::wait_until([&] { return upstream->current()->is_readable(); }));
    EXPECT_FALSE(upstream->can_reuse());

    // Server, user and keep flag all speak for reuse here, so the second accepted connection can
    // only come from the unread bytes.
    ASSERT_TRUE(upstream->connect(origin.address(), ""));
    EXPECT_NE(origin.connection(1), nullptr);
    // Its unread bytes kept it out of the pool.
    EXPECT_EQ(pool.idle_count(), 0u);
}

TEST_F(ServerStreamTest, AReadThatGetsNothingKeepsTheConnectionOutOfThePool) {
    auto upstream = stream();
    ASSERT_TRUE(upstream->connect(origin.address(), ""));
    upstream->set_keep(true);
    SocketStream* peer = origin.connection(0);
    ASSERT_NE(peer, nullptr);
    peer->close();
    char byte;
    // The peer has closed, so the read returns 0 and also clears the keep flag set above. That is
    // what makes the following release() close the connection and not offer a dead one to the next
    // handler.
    EXPECT_EQ(upstream->read(&byte, 1), 0u);
    EXPECT_FALSE(upstream->keep());
    upstream->release();
    EXPECT_EQ(pool.idle_count(), 0u);
}

TEST_F(ServerStreamTest, PooledConnectionsServeLaterHandlersOfTheSameUserOnly) {
    {
        auto first = stream();
        ASSERT_TRUE(first->connect(origin.address(), "alice"));
        first->set_keep(true);
    }  // released into the pool with the handler
    EXPECT_EQ(pool.idle_count(), 1u);

    // An idle connection to the very same address is waiting, but it was used for alice, so bob
    // gets a new one. The keep flag shows the difference: off on a new connection, still on when
    // it comes from the pool.
    auto other_user = stream();
    ASSERT_TRUE(other_user->connect(origin.address(), "bob"));
    EXPECT_FALSE(other_user->keep());
    EXPECT_NE(origin.connection(1), nullptr);

    auto same_user = stream();
    ASSERT_TRUE(same_user->connect(origin.address(), "alice"));
    EXPECT_TRUE(same_user->keep());
    EXPECT_TRUE(has_line(log.lines(),
                         "DEBUG: Reusing pooled connection to " + origin.address().to_string()));
    // Two in all: alice's first and bob's. The pool is empty again because her connection was
    // taken out and his is still in hand.
    EXPECT_EQ(origin.accepted(), 2u);
    EXPECT_EQ(pool.idle_count(), 0u);
}

TEST_F(ServerStreamTest, ProxiesAreTriedInOrderAndTheirResultsReported) {
    const HostPort refusing = test::unused_port();
    // The refusing address comes first so that the order shows: the -1 can appear in the results
    // only if it was tried before the working proxy.
    routes.proxies = {refusing, proxy.address()};
    routes.direct = false;
    auto upstream = stream();
    ASSERT_TRUE(upstream->connect(remote, "alice"));
    EXPECT_EQ(routes.asked, (std::vector<std::string>{"http://www.example.com:80/"}));
    EXPECT_EQ(routes.results,
              (Results{{refusing.to_string(), -1}, {proxy.address().to_string(), +1}}));
    EXPECT_TRUE(upstream->via_proxy());
    // The two addresses differ on a proxied connection: address() is the peer the socket is
    // connected to, server() the host the request is for.
    EXPECT_EQ(upstream->current()->address(), proxy.address());
    EXPECT_EQ(upstream->current()->server(), remote);
    EXPECT_NE(proxy.connection(0), nullptr);
    EXPECT_EQ(origin.accepted(), 0u);

    // A keep-alive response, then another server through the same proxy: the connection in
    // hand is reassigned, its bytes so far recorded for the first server.
    ASSERT_EQ(upstream->write("GET http://www.example.com/ HTTP/1.1\r\n\r\n", 40), 40u);
    upstream->set_keep(true);
    const HostPort elsewhere("other.example.org", 8080);
    ASSERT_TRUE(upstream->connect(elsewhere, "alice"));
    EXPECT_TRUE(has_line(log.lines(),
                         "DEBUG: Reusing current connection to " + proxy.address().to_string()));
    EXPECT_EQ(upstream->current()->server(), elsewhere);
    EXPECT_EQ(traffic.counted(),
              (std::vector<test::TrafficEntry>{{"www.example.com", "alice", "", 0, 40}}));
    // Still the two results of the first connect: going on with a connection in hand proves
    // nothing new about the proxy, so its rank stays.
    EXPECT_EQ(routes.results.size(), 2u);

    // Released to the pool, it serves the next handler before any new proxy connection:
    // the refusing proxy is not even tried, and no rank moves.
    upstream->release();
    auto next = stream();
    ASSERT_TRUE(next->connect(remote, "alice"));
    EXPECT_TRUE(next->keep());
    EXPECT_TRUE(next->via_proxy());
    EXPECT_TRUE(has_line(log.lines(),
                         "DEBUG: Reusing pooled connection to " + proxy.address().to_string()));
    EXPECT_EQ(next->current()->server(), remote);
    EXPECT_EQ(routes.results.size(), 2u);
    // One accepted connection has carried all three connects.
    EXPECT_EQ(proxy.accepted(), 1u);
}

TEST_F(ServerStreamTest, WhenEveryProxyFailsTheDirectFlagDecides) {
    const HostPort first = test::unused_port();
    const HostPort second = test::unused_port();
    // The order of the two turns matters: the "forbidden" turn checks that the origin has accepted
    // nothing, which would no longer hold after the "allowed" turn has connected to it.
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct allowed" : "direct forbidden");
        routes.proxies = {first, second};
        routes.direct = direct;
        // The routes live through both turns, so the results of the first must go before the
        // second is compared.
        routes.results.clear();
        auto upstream = stream();
        // Both proxies refuse and the origin listens, so connect() succeeds exactly when direct is
        // allowed.
        EXPECT_EQ(upstream->connect(origin.address(), ""), direct);
        EXPECT_EQ(routes.results, (Results{{first.to_string(), -1}, {second.to_string(), -1}}));
        ASSERT_NE(upstream->current(), nullptr);
        if (direct) {
            EXPECT_FALSE(upstream->via_proxy());
            EXPECT_EQ(upstream->current()->address(), origin.address());
            EXPECT_NE(origin.connection(0), nullptr);
        } else {
            // The last failed connection stays for the error page.
            EXPECT_TRUE(upstream->via_proxy());
            // The proxy tried last is the one that stays, so its address is the second of the two.
            EXPECT_EQ(upstream->current()->address(), second);
            EXPECT_FALSE(upstream->current()->connected());
            EXPECT_EQ(upstream->last_error(), 1);
            EXPECT_EQ(origin.accepted(), 0u);
        }
    }
}

TEST_F(ServerStreamTest, WithForwardingOffNoMappingIsAskedAndNoRankMoves) {
    // The settings are chosen so that asking would show: had select() been called, it would have
    // offered the proxy and forbidden direct, and the connect to the origin would not be direct.
    routes.forwarding = false;
    routes.proxies = {proxy.address()};
    routes.direct = false;
    auto upstream = stream();
    ASSERT_TRUE(upstream->connect(origin.address(), ""));
    EXPECT_TRUE(routes.asked.empty());
    EXPECT_TRUE(routes.results.empty());
    EXPECT_FALSE(upstream->via_proxy());
    EXPECT_EQ(proxy.accepted(), 0u);
    EXPECT_NE(origin.connection(0), nullptr);
}

TEST_F(ServerStreamTest, AFailedDirectConnectionStaysCurrent) {
    const HostPort nobody = test::unused_port();
    auto upstream = stream();
    EXPECT_FALSE(upstream->connect(nobody, ""));
    // A failed connect still leaves an object behind, so callers must look at last_error() or
    // connected() and not at the pointer. The error is 1 here, distinct from kNoServerConnection,
    // which means that there is no connection object at all.
    ASSERT_NE(upstream->current(), nullptr);
    upstream->current()->set_category("Sports");
    EXPECT_EQ(upstream->last_error(), 1);
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Error connecting to " + nobody.to_string() +
                                          ": Connection refused"));
}

}  // namespace
}  // namespace kelp
