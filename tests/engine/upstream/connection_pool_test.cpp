// The pool of idle upstream connections on loopback: keys of address and user, oldest
// first, connections the server closed or that hold unread bytes, the sweep's limits, and
// its task on the timer.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/upstream/connection_pool.h"
#include "support/capture_log.h"
#include "support/log_lines.h"
#include "support/loopback_servers.h"
#include "support/traffic_recorder.h"

namespace kelp {
namespace {

using test::has_line;

class ConnectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(origin.address().port, 0); }

    // A new connection to the origin for user, and the origin's side of it.
    std::unique_ptr<ServerConnection> open(const std::string& user, SocketStream** peer = nullptr) {
        auto connection = std::make_unique<ServerConnection>();
        EXPECT_TRUE(connection->connect(origin.address(), HostPort("www.example.com", 80), user));
        SocketStream* accepted = origin.connection(opened_++);
        EXPECT_NE(accepted, nullptr);
        if (peer) *peer = accepted;
        return connection;
    }

    // Puts a new silent connection into the pool.
    void put_silent(const std::string& user = "") { pool.put(open(user)); }

    void sweep(int runs) {
        for (int i = 0; i < runs; ++i) pool.sweep();
    }

    test::LogCapture log;
    test::TrafficRecorder traffic;
    test::OriginServer origin;
    // A timer without a thread: the tests run the sweep themselves.
    TimerService timer{TimerService::steady_clock_ms, false};
    ConnectionPool pool{&timer};
    std::size_t opened_ = 0;
};

TEST_F(ConnectionPoolTest, HandsOutOldestFirstUnderAddressAndUser) {
    auto first = open("");
    auto second = open("");
    auto named = open("alice");
    ServerConnection* first_seen = first.get();
    ServerConnection* second_seen = second.get();
    ServerConnection* named_seen = named.get();
    ASSERT_EQ(first->write("x", 1), 1u);
    EXPECT_FALSE(first->fresh());
    pool.put(std::move(first));
    pool.put(std::move(second));
    pool.put(std::move(named));
    EXPECT_EQ(pool.idle_count(), 3u);
    EXPECT_EQ(ConnectionPool::key_of(origin.address(), ""), origin.address().to_string() + ";");
    // Putting a connection hands its traffic over.
    EXPECT_EQ(traffic.counted(), (std::vector<test::TrafficEntry>{{"www.example.com", "", "", 0, 1}}));

    // The user is part of the key, either way.
    EXPECT_EQ(pool.get(origin.address(), "bob"), nullptr);
    auto taken = pool.get(origin.address(), "");
    EXPECT_EQ(taken.get(), first_seen);
    EXPECT_TRUE(taken->fresh());
    EXPECT_EQ(pool.get(origin.address(), "").get(), second_seen);
    EXPECT_EQ(pool.get(origin.address(), ""), nullptr);
    EXPECT_EQ(pool.get(origin.address(), "alice").get(), named_seen);
    EXPECT_EQ(pool.get(HostPort("localhost", origin.address().port), "alice"), nullptr);
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(origin.accepted(), 3u);
}

TEST_F(ConnectionPoolTest, GetDropsConnectionsTheServerClosedOrWroteTo) {
    SocketStream* closed_peer = nullptr;
    SocketStream* chatty_peer = nullptr;
    auto closed = open("", &closed_peer);
    auto chatty = open("", &chatty_peer);
    ServerConnection* closed_seen = closed.get();
    ServerConnection* chatty_seen = chatty.get();
    pool.put(std::move(closed));
    pool.put(std::move(chatty));
    pool.put(open(""));
    ServerConnection* last = nullptr;
    {
        auto probe = open("");
        last = probe.get();
        pool.put(std::move(probe));
    }
    closed_peer->close();
    ASSERT_TRUE(chatty_peer->write_string("HTTP/1.1 408 Request Timeout\r\n\r\n"));
    ASSERT_EQ(pool.idle_count(), 4u);
    // The end of the stream and the bytes have arrived.
    ASSERT_TRUE(test::wait_until([&] { return closed_seen->is_readable() && chatty_seen->is_readable(); }));

    auto taken = pool.get(origin.address(), "");
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(taken->connected());
    EXPECT_EQ(taken->last_error(), 0);
    EXPECT_EQ(pool.idle_count(), 1u);
    EXPECT_EQ(pool.get(origin.address(), "").get(), last);
    EXPECT_EQ(test::count_lines(log.lines(),
                                "DEBUG: Pooled connection closed by " + origin.address().to_string()),
              2u);
}

TEST_F(ConnectionPoolTest, ClosedConnectionsAndUnreadBytesAreNeverPooled) {
    pool.put(nullptr);
    auto closed = open("");
    closed->close();
    pool.put(std::move(closed));
    EXPECT_EQ(pool.idle_count(), 0u);

    // A response the client never read would reach the next client.
    SocketStream* peer = nullptr;
    auto unread = open("", &peer);
    ASSERT_EQ(unread->write("GET / HTTP/1.1\r\n\r\n", 18), 18u);
    ASSERT_TRUE(peer->write_string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"));
    ASSERT_TRUE(test::wait_until([&] { return unread->is_readable(); }));
    pool.put(std::move(unread));
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(pool.get(origin.address(), ""), nullptr);
    EXPECT_TRUE(has_line(log.lines(), "INFO: Disconnected from " + origin.address().to_string()));
    // Its traffic was still handed over.
    EXPECT_EQ(traffic.counted(),
              (std::vector<test::TrafficEntry>{{"www.example.com", "", "", 0, 18}}));
}

TEST_F(ConnectionPoolTest, SweepClosesSilentConnectionsPastTheHardLimit) {
    pool.start();
    put_silent();  // at tick 0
    // Examined at multiples of 8 only: still there at 56 and 63 (60 is the limit) ...
    sweep(63);
    EXPECT_EQ(pool.tick(), 63u);
    EXPECT_EQ(pool.idle_count(), 1u);
    // ... and gone at 64.
    sweep(1);
    EXPECT_EQ(pool.idle_count(), 0u);
}

TEST_F(ConnectionPoolTest, SweepClosesConnectionsTheServerClosedPastTheSoftLimit) {
    pool.start();
    SocketStream* early_peer = nullptr;
    auto early = open("", &early_peer);
    ServerConnection* early_seen = early.get();
    pool.put(std::move(early));  // at tick 0
    sweep(16);
    SocketStream* late_peer = nullptr;
    auto late = open("", &late_peer);
    ServerConnection* late_seen = late.get();
    pool.put(std::move(late));  // at tick 16
    put_silent();               // at tick 16
    early_peer->close();
    late_peer->close();
    // Both ends of stream have arrived.
    ASSERT_TRUE(test::wait_until([&] { return early_seen->is_readable() && late_seen->is_readable(); }));

    // Tick 32: the early one waited 32 runs (past 30) with its end of stream waiting.
    sweep(16);
    EXPECT_EQ(pool.idle_count(), 2u);
    // Tick 40: the late one waited only 24; tick 48: 32, so it goes; the silent one stays.
    sweep(8);
    EXPECT_EQ(pool.idle_count(), 2u);
    sweep(8);
    EXPECT_EQ(pool.idle_count(), 1u);
    auto survivor = pool.get(origin.address(), "");
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(survivor->connected());
}

// With more than 300 idle connections the limits halve: a silent connection that waited
// 45 runs stays among 300 and goes among 301.
class CrowdedPoolTest : public ConnectionPoolTest, public ::testing::WithParamInterface<int> {};

TEST_P(CrowdedPoolTest, LimitsHalveAbove300Connections) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 1024) GTEST_SKIP() << "too few descriptors for 301 connections";
    const int count = GetParam();
    pool.start();
    sweep(3);
    for (int i = 0; i < count; ++i) put_silent();
    ASSERT_EQ(pool.idle_count(), static_cast<std::size_t>(count));
    sweep(45);  // tick 48: waited 45
    EXPECT_EQ(pool.idle_count(), count > 300 ? 0u : static_cast<std::size_t>(count));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrowdedPoolTest, ::testing::Values(300, 301));

TEST_F(ConnectionPoolTest, TheSweepTaskComesWithStartGetOrPutAndGoesWithClear) {
    EXPECT_EQ(timer.task_count(), 0u);
    pool.start();
    pool.start();
    EXPECT_EQ(timer.task_count(), 1u);
    put_silent();
    sweep(5);
    pool.clear();
    EXPECT_EQ(timer.task_count(), 0u);
    EXPECT_EQ(pool.idle_count(), 0u);
    // A new task counts from 0 again.
    EXPECT_EQ(pool.get(origin.address(), ""), nullptr);
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(pool.tick(), 0u);
    pool.clear();
    put_silent();
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(pool.idle_count(), 1u);
}

// A timer task that holds the timer's lock until it is let go, as a long task would.
class HoldingTask : public Thread {
public:
    HoldingTask(std::atomic<bool>& entered, std::atomic<bool>& release)
        : entered_(entered), release_(release) {}
    void run() override {
        entered_ = true;
        while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool>& entered_;
    std::atomic<bool>& release_;
};

TEST_F(ConnectionPoolTest, WaitsForTheTimerWithoutHoldingItsOwnLock) {
    std::atomic<uint32_t> now{0};
    TimerService manual([&] { return now.load(); }, false);
    ConnectionPool held(&manual);
    held.start();
    for (const bool clearing : {true, false}) {
        SCOPED_TRACE(clearing ? "clear cancels the task" : "start schedules a new one");
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        manual.schedule(new HoldingTask(entered, release), 100, false);
        now += 100;
        std::thread ticker([&] { manual.tick(); });
        ASSERT_TRUE(test::wait_until([&] { return entered.load(); }));
        // Waits for the timer's lock, which the running task holds ...
        std::thread waiter([&] {
            if (clearing)
                held.clear();
            else
                held.start();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // ... while the pool stays free for the sweep and for other workers.
        std::atomic<bool> answered{false};
        std::thread other([&] {
            held.idle_count();
            answered = true;
        });
        EXPECT_TRUE(test::wait_until([&] { return answered.load(); }, 2000));
        release = true;
        ticker.join();
        waiter.join();
        other.join();
        EXPECT_EQ(manual.task_count(), clearing ? 0u : 1u);
    }
}

TEST_F(ConnectionPoolTest, RunsItsSweepOnTheTimerThreadAlongsideGetPutAndClear) {
    // A clock 500 times too fast: the sweep is due on every pass of the timer thread,
    // which runs it with the timer's lock held while the pool is busy here.
    const uint32_t base = TimerService::steady_clock_ms();
    TimerService fast([base] { return (TimerService::steady_clock_ms() - base) * 500; }, true);
    {
        ConnectionPool busy(&fast);
        std::atomic<bool> done{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w) {
            workers.emplace_back([&, w] {
                const std::string user = "user" + std::to_string(w);
                while (!done.load()) {
                    busy.put(std::make_unique<ServerConnection>());
                    busy.get(origin.address(), user);
                    busy.start();
                }
            });
        }
        workers.emplace_back([&] {
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                busy.clear();
                busy.start();
            }
        });
        const bool swept = test::wait_until([&] { return busy.tick() >= 3; }, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = true;
        for (auto& worker : workers) worker.join();
        EXPECT_TRUE(swept);
        EXPECT_EQ(fast.task_count(), 1u);
    }
    EXPECT_EQ(fast.task_count(), 0u);
}

}  // namespace
}  // namespace kelp
