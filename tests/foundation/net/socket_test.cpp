// Sockets on loopback: time-outs, a peer that goes away, a blocked accept woken from
// another thread, and the listening socket's errors.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "foundation/platform/error_text.h"

namespace kelp {
namespace {

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A listening socket on a free loopback port and a client connected to it.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(HostPort("127.0.0.1", 0))) << server.error_message();
        port = server.local_port();
        ASSERT_GT(port, 0);
    }

    // Connects a client and accepts its connection on the server side.
    void connect_pair() {
        ASSERT_TRUE(client.connect(HostPort("localhost", port))) << client.error_message();
        int descriptor = -1;
        ASSERT_TRUE(server.accept(descriptor)) << server.error_message();
        accepted = std::make_unique<SocketStream>(descriptor);
    }

    ServerSocket server;
    int port = 0;
    SocketStream client;
    std::unique_ptr<SocketStream> accepted;
};

TEST_F(Loopback, CarriesDataBothWaysAndKnowsThePeer) {
    connect_pair();
    ASSERT_TRUE(client.write_string("ping"));
    char buffer[16] = {};
    ASSERT_EQ(accepted->read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ASSERT_TRUE(accepted->write_string("pong"));
    ASSERT_EQ(client.read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    EXPECT_EQ(client.peer_address(), HostPort("127.0.0.1", port));
    EXPECT_EQ(accepted->peer_address().host, "127.0.0.1");
    EXPECT_NE(accepted->peer_address().port, 0);
    EXPECT_EQ(HostPort().to_string(), ":0");
    EXPECT_EQ(Socket().peer_address(), HostPort());
}

TEST_F(Loopback, ReceiveTimeOutAnswersZeroWithTheTimeOutCode) {
    connect_pair();
    accepted->set_receive_timeout(300);
    char byte;
    auto start = Clock::now();
    EXPECT_EQ(accepted->read(&byte, 1), 0u);
    EXPECT_GE(elapsed_ms(start), 250);
    EXPECT_EQ(accepted->last_error(), kErrorTimedOut);
    EXPECT_EQ(accepted->error_message(), "Connection timed out");

    // Nothing waiting: not readable, again with the time-out code.
    EXPECT_FALSE(accepted->is_readable());
    EXPECT_EQ(accepted->last_error(), kErrorTimedOut);

    // An orderly close is the end of the stream with no error, and counts as readable.
    client.close();
    EXPECT_TRUE(accepted->is_readable());
    EXPECT_EQ(accepted->read(&byte, 1), 0u);
    EXPECT_EQ(accepted->last_error(), 0);
}

TEST_F(Loopback, WithoutATimeOutAReadBlocksUntilDataArrives) {
    connect_pair();
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.write_string("late");
    });
    char buffer[8];
    auto start = Clock::now();
    EXPECT_EQ(accepted->read(buffer, sizeof buffer), 4u);
    EXPECT_GE(elapsed_ms(start), 150);
    writer.join();
}

TEST_F(Loopback, SendTimeOutEndsAWriteToAPeerThatStopsReading) {
    connect_pair();
    client.set_send_timeout(200);
    const std::string block(1 << 20, 'x');
    std::size_t total = 0;
    // The peer never reads: the buffers fill and a write gives up after the time-out.
    for (int i = 0; i < 64; ++i) {
        std::size_t sent = client.write(block.data(), block.size());
        total += sent;
        if (sent < block.size()) break;
    }
    EXPECT_EQ(client.last_error(), kErrorTimedOut);
    EXPECT_GT(total, 0u);
}

TEST_F(Loopback, APeerThatClosesMidWriteGivesAnErrorNotASignal) {
    connect_pair();
    accepted->close();
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = client.write(block.data(), block.size()) < block.size();
    // Still running: the broken connection is an error of the write.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(client.last_error() == EPIPE || client.last_error() == ECONNRESET) << client.last_error();
}

TEST_F(Loopback, ShutdownFromAnotherThreadWakesABlockedAccept) {
    std::atomic<bool> returned{false};
    bool accepted_one = true;
    std::thread listener([&] {
        int descriptor = -1;
        accepted_one = server.accept(descriptor);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned);
    server.shutdown();
    listener.join();
    EXPECT_FALSE(accepted_one);
    EXPECT_NE(server.last_error(), 0);
    // The owner closes it; a second shutdown after that does nothing.
    server.close();
    server.shutdown();
    EXPECT_FALSE(server.is_open());
}

TEST_F(Loopback, ShutdownFromAnotherThreadWakesABlockedRead) {
    connect_pair();
    std::thread reader([this] {
        char byte;
        EXPECT_EQ(accepted->read(&byte, 1), 0u);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    accepted->shutdown();
    reader.join();
}

TEST_F(Loopback, ASecondListenerOnTheSamePortFailsAndKeepsItsSocket) {
    ServerSocket second;
    EXPECT_FALSE(second.listen(HostPort("127.0.0.1", port)));
    EXPECT_EQ(second.last_error(), EADDRINUSE);
    EXPECT_TRUE(second.is_open());
}

TEST(SocketConnect, FailuresCloseTheSocketAndKeepTheirCode) {
    // A port nobody listens on: bind one, then close it again.
    int port;
    {
        ServerSocket probe;
        ASSERT_TRUE(probe.listen(HostPort("127.0.0.1", 0)));
        port = probe.local_port();
    }
    SocketStream refused;
    EXPECT_FALSE(refused.connect(HostPort("127.0.0.1", port)));
    EXPECT_EQ(refused.last_error(), ECONNREFUSED);
    EXPECT_FALSE(refused.is_open());

    SocketStream unknown;
    EXPECT_FALSE(unknown.connect(HostPort("no-such-host.invalid", 80)));
    EXPECT_EQ(unknown.last_error(), kErrorUnknownHost);
    EXPECT_EQ(socket_error_text(unknown.last_error()), "Unknown host");
    ServerSocket unbound;
    EXPECT_FALSE(unbound.listen(HostPort("no-such-host.invalid:80")));
    EXPECT_EQ(unbound.last_error(), kErrorUnknownHost);
}

TEST(SocketConnect, AConnectThatCannotCompleteEndsAfterItsTimeOut) {
    // A listener whose backlog is full and that never accepts: further connection attempts
    // stay unanswered, so the connect waits for its time-out.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const HostPort target("127.0.0.1", ntohs(address.sin_port));

    std::vector<std::unique_ptr<SocketStream>> fillers;
    bool timed_out = false;
    for (int i = 0; i < 16 && !timed_out; ++i) {
        auto attempt = std::make_unique<SocketStream>();
        attempt->set_send_timeout(200);
        auto start = Clock::now();
        if (!attempt->connect(target)) {
            timed_out = attempt->last_error() == kErrorTimedOut;
            EXPECT_TRUE(timed_out) << attempt->last_error();
            EXPECT_LT(elapsed_ms(start), 5000);
            EXPECT_FALSE(attempt->is_open());
        }
        fillers.push_back(std::move(attempt));
    }
    EXPECT_TRUE(timed_out);
    ::close(listener);
}

}  // namespace
}  // namespace kelp
