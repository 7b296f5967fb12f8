// Outgoing connections on loopback: what they log, the traffic they hand over, their
// time-outs, and the one reconnect of a fresh connection whose server dropped it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/upstream/server_connection.h"
#include "support/capture_log.h"
#include "support/log_lines.h"
#include "support/loopback_servers.h"
#include "support/traffic_recorder.h"

namespace kelp {
namespace {

using test::TrafficEntry;

using test::has_line;

// Reads exactly n bytes from an accepted socket.
std::string receive(SocketStream& socket, std::size_t n) {
    std::string text(n, '\0');
    std::size_t got = 0;
    socket.set_receive_timeout(5000);
    while (got < n) {
        std::size_t part = socket.read(text.data() + got, n - got);
        if (part == 0) break;
        got += part;
    }
    text.resize(got);
    return text;
}

class ServerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(origin.address().port, 0); }
    void TearDown() override { set_server_timeout(0); }

    std::string origin_text() const { return origin.address().to_string(); }

    test::LogCapture log;
    test::TrafficRecorder traffic;
    test::OriginServer origin;
};

TEST_F(ServerConnectionTest, CountsTrafficAndHandsItOverPerServerUserAndCategory) {
    const HostPort first_server("www.example.com", 80);
    const HostPort second_server("other.example.org", 8080);
    {
        ServerConnection connection;
        EXPECT_EQ(connection.last_error(), 1);
        ASSERT_TRUE(connection.connect(origin.address(), first_server, "alice"));
        EXPECT_TRUE(has_line(log.lines(), "INFO: Connected to " + origin_text()));
        EXPECT_TRUE(connection.fresh());
        EXPECT_EQ(connection.last_error(), 0);

        ASSERT_EQ(connection.write("GET / HTTP/1.1\r\n\r\n", 18), 18u);
        EXPECT_FALSE(connection.fresh());
        SocketStream* peer = origin.connection(0);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(receive(*peer, 18), "GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(peer->write_string("HTTP/1.1 200 OK\r\n"));
        char buffer[64];
        ASSERT_EQ(connection.read(buffer, sizeof buffer), 17u);

        connection.set_category("News");
        connection.set_category("");
        EXPECT_EQ(connection.category(), "News");

        // The same transaction's server and user: nothing changes hands.
        EXPECT_TRUE(connection.reassign(origin.address(), first_server, "alice"));
        EXPECT_TRUE(traffic.counted().empty());
        // Another place than the socket leads to: refused, nothing changes.
        EXPECT_FALSE(connection.reassign(HostPort("127.0.0.2", 80), second_server, "alice"));
        EXPECT_EQ(connection.server(), first_server);
        // Another server: the bytes so far go to the first one's host, without its port.
        EXPECT_TRUE(connection.reassign(origin.address(), second_server, "alice"));
        EXPECT_EQ(traffic.counted(),
                  (std::vector<TrafficEntry>{{"www.example.com", "alice", "News", 17, 18}}));
        EXPECT_EQ(connection.bytes_read(), 0);
        EXPECT_EQ(connection.bytes_written(), 0);

        ASSERT_EQ(connection.write("x", 1), 1u);
        EXPECT_TRUE(connection.reassign(origin.address(), second_server, ""));
        ASSERT_EQ(connection.write("yz", 2), 2u);
    }
    // The destructor hands the rest over and disconnects.
    EXPECT_EQ(traffic.counted(),
              (std::vector<TrafficEntry>{{"www.example.com", "alice", "News", 17, 18},
                                         {"other.example.org", "alice", "News", 0, 1},
                                         {"other.example.org", "", "News", 0, 2}}));
    EXPECT_TRUE(has_line(log.lines(), "INFO: Disconnected from " + origin_text()));
}

TEST_F(ServerConnectionTest, FailedConnectIsLoggedAndLeavesItClosed) {
    const HostPort nobody = test::unused_port();
    ServerConnection connection;
    EXPECT_FALSE(connection.connect(nobody, nobody, ""));
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.last_error(), 1);
    EXPECT_EQ(connection.error_message(), "Unknown error");
    EXPECT_TRUE(has_line(log.lines(),
                         "ERROR: Error connecting to " + nobody.to_string() + ": Connection refused"));

    char byte;
    EXPECT_EQ(connection.read(&byte, 1), 0u);
    EXPECT_EQ(connection.write("x", 1), 0u);
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Write to closed connection to " + nobody.to_string()));
    // Closing a closed connection logs nothing more.
    connection.close();
    EXPECT_EQ(test::count_lines(log.lines(), "INFO: Disconnected from " + nobody.to_string()), 0u);
}

TEST_F(ServerConnectionTest, ConnectingToAnUnansweringAddressEndsAfterTheServerTimeout) {
    test::BlackHole hole;
    ASSERT_NE(hole.address().port, 0);
    set_server_timeout(1);
    ServerConnection connection;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.connect(hole.address(), hole.address(), ""));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Error connecting to " + hole.address().to_string() +
                                          ": Connection timed out"));
}

TEST_F(ServerConnectionTest, ReadsEndAtTheStreamEndAndCloseOnAnError) {
    set_server_timeout(1);
    ServerConnection connection;
    ASSERT_TRUE(connection.connect(origin.address(), origin.address(), ""));
    SocketStream* peer = origin.connection(0);
    ASSERT_NE(peer, nullptr);
    char byte;
    // Nothing arrives within the time-out: a receive error, which closes the connection.
    EXPECT_EQ(connection.read(&byte, 1), 0u);
    EXPECT_FALSE(connection.connected());
    EXPECT_TRUE(has_line(log.lines(),
                         "ERROR: Error receiving from " + origin_text() + ": Connection timed out"));
    EXPECT_TRUE(has_line(log.lines(), "INFO: Disconnected from " + origin_text()));

    // An orderly end is no error: the connection stays flagged connected.
    ServerConnection second;
    ASSERT_TRUE(second.connect(origin.address(), origin.address(), ""));
    SocketStream* second_peer = origin.connection(1);
    ASSERT_NE(second_peer, nullptr);
    second_peer->close();
    EXPECT_EQ(second.read(&byte, 1), 0u);
    EXPECT_TRUE(second.connected());
    EXPECT_TRUE(second.is_readable());
}

TEST_F(ServerConnectionTest, AFreshConnectionThatWasDroppedReconnectsAndSendsEverything) {
    ServerConnection connection;
    ASSERT_TRUE(connection.connect(origin.address(), origin.address(), ""));
    SocketStream* dropped = origin.connection(0);
    ASSERT_NE(dropped, nullptr);
    test::reset_connection(*dropped);
    ASSERT_TRUE(test::wait_until([&] { return connection.is_readable(); }));

    const std::string request = "GET /again HTTP/1.1\r\n\r\n";
    EXPECT_EQ(connection.write(request.data(), request.size()), request.size());
    EXPECT_TRUE(has_line(log.lines(), "INFO: Connection dropped by " + origin_text() + ", reconnecting"));
    EXPECT_TRUE(has_line(log.lines(), "INFO: Reconnected to " + origin_text()));
    SocketStream* renewed = origin.connection(1);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(receive(*renewed, request.size()), request);
    EXPECT_EQ(connection.bytes_written(), static_cast<double>(request.size()));
    EXPECT_FALSE(connection.fresh());
}

TEST_F(ServerConnectionTest, AWriteFailureAfterTheFirstSuccessfulWriteIsFinal) {
    ServerConnection connection;
    ASSERT_TRUE(connection.connect(origin.address(), origin.address(), ""));
    ASSERT_EQ(connection.write("first", 5), 5u);
    SocketStream* peer = origin.connection(0);
    ASSERT_NE(peer, nullptr);
    test::reset_connection(*peer);
    ASSERT_TRUE(test::wait_until([&] { return connection.is_readable(); }));

    EXPECT_EQ(connection.write("second", 6), 0u);
    EXPECT_FALSE(connection.connected());
    const auto lines = log.lines();
    const std::string prefix = "ERROR: Error sending to " + origin_text() + ": ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        auto at = line.find(prefix);
        return at != std::string::npos && line.size() > at + prefix.size();
    }));
    EXPECT_FALSE(has_line(lines, "INFO: Connection dropped by " + origin_text() + ", reconnecting"));
    EXPECT_EQ(origin.accepted(), 1u);
}

TEST_F(ServerConnectionTest, AReconnectThatFailsClosesTheConnection) {
    // The origin goes away entirely: the reconnect is refused.
    auto gone = std::make_unique<test::OriginServer>();
    const HostPort address = gone->address();
    ServerConnection connection;
    ASSERT_TRUE(connection.connect(address, address, ""));
    SocketStream* peer = gone->connection(0);
    ASSERT_NE(peer, nullptr);
    test::reset_connection(*peer);
    gone.reset();
    ASSERT_TRUE(test::wait_until([&] { return connection.is_readable(); }));

    EXPECT_EQ(connection.write("x", 1), 0u);
    EXPECT_FALSE(connection.connected());
    EXPECT_TRUE(has_line(log.lines(), "ERROR: Failed to reconnect to " + address.to_string() +
                                          ": Connection refused"));
}

}  // namespace
}  // namespace kelp
