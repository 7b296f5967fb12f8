// CONNECT over a loopback connection: the port check, the tunnel's bytes both ways to an
// in-process echo server, its idle time-out, a stop request, and a target that cannot be
// reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/handler/connect_tunnel.h"
#include "engine/handler/error_page.h"
#include "foundation/platform/handler_pool.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/time/clock.h"
#include "support/capture_log.h"
#include "support/echo_server.h"
#include "support/handler_harness.h"
#include "support/loopback_servers.h"
#include "support/traffic_recorder.h"

namespace kelp {
namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& tail) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return test::ends_with(line, tail); });
}

bool has_line_containing(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

constexpr std::string_view kEstablished = "HTTP/1.0 200 OK\r\nProxy-Agent: kelp/1.7.3\r\n\r\n";

// A pattern that shows where bytes were lost or reordered.
std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

class ConnectTunnelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(echo.address().port, 0); }

    void open_port(int port) { harness.objects.tunnel_ports.add_item(std::to_string(port)); }

    std::string connect_line(const std::string& target, const std::string& version = "HTTP/1.1") {
        return "CONNECT " + target + " " + version + "\r\n";
    }

    test::LogCapture log;
    test::TrafficRecorder traffic;
    test::EchoServer echo;
    test::HandlerHarness harness;
    HttpResponse response;
    std::string body;
};

TEST_F(ConnectTunnelTest, PortOutsideTheTunnelPortsGets400AndTheConnectionStays) {
    // The default configuration opens no port at all.
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line("example.com:443") + "\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 400);
    EXPECT_EQ(body, error_page(400, ""));
    // Without ":port" the port is 0, which no port set holds unless it holds every port.
    ASSERT_TRUE(harness.send(connect_line("example.com") + "Host: example.com\r\n\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 400);
    // A CONNECT of HTTP/1.0 without keep-alive is the last request of the connection.
    ASSERT_TRUE(harness.send(connect_line("example.com:443", "HTTP/1.0") + "\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 400);
    EXPECT_TRUE(harness.connection_ended());
    const auto lines = log.lines();
    EXPECT_TRUE(has_line(lines, "ERROR: Tunneling is disabled for port 443"));
    EXPECT_TRUE(has_line(lines, "ERROR: Tunneling is disabled for port 0"));
    EXPECT_EQ(echo.echoed(), 0u);
}

TEST_F(ConnectTunnelTest, CarriesBytesBothWaysBeginningWithTheReadAhead) {
    open_port(echo.address().port);
    ASSERT_TRUE(harness.start());
    // The first bytes of the tunnel travel in the same packet as the CONNECT head, so they
    // are in the handler's read-ahead before the tunnel starts.
    const std::string early = "early bytes";
    ASSERT_TRUE(harness.send(connect_line(echo.address().to_string()) + "\r\n" + early));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);
    EXPECT_EQ(harness.read_bytes(early.size()), early);

    // Then a large exchange in both directions at once.
    const std::string bulk = pattern(300000);
    std::thread sender([&] { harness.send(bulk); });
    const std::string back = harness.read_bytes(bulk.size());
    sender.join();
    EXPECT_TRUE(back == bulk);

    // The client's end closes the tunnel; the traffic goes to the logger under the host.
    harness.client().shutdown();
    ASSERT_TRUE(harness.finished_within(5000));
    const auto counted = traffic.counted();
    ASSERT_EQ(counted.size(), 1u);
    const double total = static_cast<double>(early.size() + bulk.size());
    EXPECT_EQ(counted[0], (test::TrafficEntry{"127.0.0.1", "", "", total, total}));
    EXPECT_TRUE(has_line(log.lines(), "INFO: Tunneling to " + echo.address().to_string() + ", user: "));
}

TEST_F(ConnectTunnelTest, TargetIsAnAuthorityAndNeedsNoHostHeader) {
    open_port(echo.address().port);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line("localhost:" + std::to_string(echo.address().port)) + "\r\n"));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);
    ASSERT_TRUE(harness.send("ping"));
    EXPECT_EQ(harness.read_bytes(4), "ping");
}

TEST_F(ConnectTunnelTest, ServerClosingEndsTheTunnelAndTheConnection) {
    test::OriginServer origin;
    open_port(origin.address().port);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line(origin.address().to_string()) + "\r\n"));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);
    SocketStream* server = origin.connection(0);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->write("bye", 3), 3u);
    server->shutdown();
    EXPECT_EQ(harness.read_bytes(3), "bye");
    EXPECT_TRUE(harness.connection_ended());
    EXPECT_TRUE(harness.finished_within(5000));
}

TEST_F(ConnectTunnelTest, IdleTunnelEndsAfterItsTimeOut) {
    harness.objects.values.tunnel_timeout = 1;
    open_port(echo.address().port);
    log_proxy().set_level(kLogDebug);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line(echo.address().to_string()) + "\r\n"));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);
    // Nothing is sent: the handler ends the connection on its own once the time is up.
    EXPECT_TRUE(harness.connection_ended());
    ASSERT_TRUE(harness.finished_within(5000));
    log_proxy().set_level(kLogInfo);
    EXPECT_TRUE(has_line_containing(log.lines(), "DEBUG: Tunnel to " + echo.address().to_string() +
                                                     " closed. User: , download: 0, upload: 0, time: "));
    // The empty tunnel is recorded with nothing counted.
    EXPECT_EQ(traffic.hand_overs(), 1u);
    EXPECT_TRUE(traffic.counted().empty());
}

TEST_F(ConnectTunnelTest, TrafficKeepsAnIdleLimitedTunnelOpen) {
    harness.objects.values.tunnel_timeout = 2;
    open_port(echo.address().port);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line(echo.address().to_string()) + "\r\n"));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);
    // Each exchange restarts the idle time, so the tunnel outlives its limit.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(harness.send("x"));
        ASSERT_EQ(harness.read_bytes(1), "x") << i;
    }
}

TEST_F(ConnectTunnelTest, StopRequestEndsATunnelBlockedOnAPeerThatNeverReads) {
    // The server accepts but never reads, so the handler ends up blocked writing to it.
    test::OriginServer origin;
    open_port(origin.address().port);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line(origin.address().to_string()) + "\r\n"));
    EXPECT_EQ(harness.read_head_bytes(), kEstablished);

    std::atomic<bool> sending{true};
    std::thread flood([&] {
        const std::string chunk = pattern(65536);
        harness.client().set_send_timeout(200);
        while (sending && harness.client().write(chunk.data(), chunk.size()) > 0) {
        }
    });
    // Wait until the buffers are full and the handler cannot move anything.
    ASSERT_TRUE(test::wait_until([&] { return harness.client().last_error() == kErrorTimedOut; }, 20000));
    EXPECT_FALSE(harness.finished_within(0));

    harness.request_stop();
    EXPECT_TRUE(harness.finished_within(5000));
    sending = false;
    flood.join();
}

TEST_F(ConnectTunnelTest, PoolStopEndsABusyTunnelAtOnce) {
    open_port(echo.address().port);
    ServerSocket listener;
    ASSERT_TRUE(listener.listen(HostPort("127.0.0.1", 0)));
    SocketStream client;
    client.set_receive_timeout(10000);
    ASSERT_TRUE(client.connect(HostPort("127.0.0.1", listener.local_port()), 5000));
    int descriptor = -1;
    ASSERT_TRUE(listener.accept(descriptor));

    HandlerPool pool(4, false);
    pool.submit(new RequestHandler(descriptor, harness.objects));
    const std::string request = connect_line(echo.address().to_string()) + "\r\n";
    ASSERT_EQ(client.write(request.data(), request.size()), request.size());
    BufferedStream reader(client);
    std::string head;
    ASSERT_TRUE(reader.read_line(head));
    EXPECT_EQ(head, "HTTP/1.0 200 OK");

    // Traffic flows all the time the pool is asked to stop.
    std::atomic<bool> flowing{true};
    std::thread talk([&] {
        const std::string chunk = pattern(1000);
        while (flowing && client.write(chunk.data(), chunk.size()) == chunk.size()) {
        }
    });
    std::thread drain([&] {
        char bytes[4096];
        while (reader.read(bytes, sizeof bytes) > 0) {
        }
    });
    ASSERT_TRUE(test::wait_until([&] { return echo.echoed() > 100000; }));
    Stopwatch stopping;
    pool.stop_all();
    EXPECT_LT(stopping.elapsed_ms(), 5000u);
    EXPECT_EQ(pool.busy_count(), 0);
    flowing = false;
    client.shutdown();
    talk.join();
    drain.join();
}

TEST_F(ConnectTunnelTest, UnreachableTargetGetsThe500Page) {
    HostPort closed;
    {
        ServerSocket probe;
        ASSERT_TRUE(probe.listen(HostPort("127.0.0.1", 0)));
        closed = HostPort("127.0.0.1", probe.local_port());
    }
    open_port(closed.port);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.send(connect_line(closed.to_string()) + "\r\n"));
    ASSERT_TRUE(harness.read_response(response, body));
    EXPECT_EQ(response.status(), 500);
    EXPECT_EQ(body, error_page(500, ""));
    EXPECT_TRUE(harness.connection_ended());
}

TEST(TunnelCopyStep, MovesOneChunkAndCountsWhatWasWritten) {
    MemoryStream source(pattern(5000));
    MemoryStream destination;
    std::uint64_t counter = 10;
    EXPECT_TRUE(tunnel_copy_step(source, counter, destination));
    EXPECT_EQ(counter, 10u + kTunnelChunk);
    EXPECT_EQ(destination.text(), pattern(5000).substr(0, kTunnelChunk));
    EXPECT_TRUE(tunnel_copy_step(source, counter, destination));
    EXPECT_TRUE(tunnel_copy_step(source, counter, destination));
    EXPECT_EQ(destination.text(), pattern(5000));
    // The end of the source fails the step.
    EXPECT_FALSE(tunnel_copy_step(source, counter, destination));
    EXPECT_EQ(counter, 5010u);
}

}  // namespace
}  // namespace kelp
