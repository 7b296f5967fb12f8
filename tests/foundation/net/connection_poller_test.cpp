// Connections waiting in the poller: handed on once their head is whole or they end, handed
// back when the wait for the first byte, or for the rest of the head after it, runs out;
// the bytes collected meanwhile come first to a reader. And what counts as a whole head.
#include "foundation/net/connection_poller.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/head_collector.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

TEST(WholeHead, EndsAtTheEmptyLineOrAtAFirstLineWithoutVersion) {
    const struct {
        const char* data;
        bool whole;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\nPOST body", true},
        {"GET / HTTP/1.1\nHost: x\n\n", true},
        {"\r\nGET / HTTP/1.1\r\n\r\n", true},
        {"GET /\r\n", true},  // HTTP/0.9: no headers follow
        {"GET / HTTP/1.1\r\nHost: x\r\n", false},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", false},
        {"GET / HTTP/1.1", false},
        {"\r\n\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(holds_whole_head(c.data), c.whole) << c.data;
}

// One end of a socket pair as a polled connection; the test writes on the other end.
class PairConnection : public PolledConnection {
public:
    explicit PairConnection(int limit_ms) : limit_ms_(limit_ms) {
        int ends[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        socket_ = std::make_unique<SocketStream>(ends[0]);
        input_ = std::make_unique<HeadCollector>(*socket_);
        peer_ = std::make_unique<SocketStream>(ends[1]);
    }
    int poll_descriptor() const override { return socket_->descriptor(); }
    HeadCollector::Progress take_input() override { return input_->collect(); }
    bool has_input() const override { return input_->has_input(); }
    int wait_limit_ms() const override { return limit_ms_; }
    void set_may_wait(bool) override {}
    bool wants_to_wait() const override { return true; }

    SocketStream& peer() { return *peer_; }
    HeadCollector& input() { return *input_; }

private:
    int limit_ms_;
    std::unique_ptr<SocketStream> socket_;
    std::unique_ptr<HeadCollector> input_;
    std::unique_ptr<SocketStream> peer_;
};

class ConnectionPollerTest : public ::testing::Test {
protected:
    bool was_ready(PolledConnection* c) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(ready.begin(), ready.end(), c) != ready.end();
    }
    bool was_expired(PolledConnection* c) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(expired.begin(), expired.end(), c) != expired.end();
    }

    std::mutex lock;
    std::vector<PolledConnection*> ready;
    std::vector<PolledConnection*> expired;
    ConnectionPoller poller{[this](PolledConnection* c) {
                                std::lock_guard<std::mutex> hold(lock);
                                ready.push_back(c);
                            },
                            [this](PolledConnection* c) {
                                std::lock_guard<std::mutex> hold(lock);
                                expired.push_back(c);
                            }};
};

TEST_F(ConnectionPollerTest, AHeadIsHandedOnWholeAndReadFromTheCollectedBytesFirst) {
    ASSERT_TRUE(poller.start());
    PairConnection connection(10000);
    ASSERT_TRUE(poller.park(&connection));
    ASSERT_TRUE(connection.peer().write_string("GET / HTTP/1.1\r\n"));
    ASSERT_TRUE(test::wait_until([&] { return connection.has_input(); }));
    EXPECT_FALSE(was_ready(&connection));
    EXPECT_EQ(poller.count(), 1u);
    ASSERT_TRUE(connection.peer().write_string("Host: x\r\n\r\nbody"));
    ASSERT_TRUE(test::wait_until([&] { return was_ready(&connection); }));
    EXPECT_EQ(poller.count(), 0u);
    char head[64] = {};
    EXPECT_EQ(connection.input().read(head, sizeof head - 1), 31u);
    EXPECT_EQ(std::string(head), "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody");

    // Back in the poller, the connection is handed on again when it ends.
    ASSERT_TRUE(poller.park(&connection));
    connection.peer().close();
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard<std::mutex> hold(lock);
        return ready.size() == 2;
    }));
    EXPECT_EQ(connection.take_input(), HeadCollector::Progress::ended);
}

TEST_F(ConnectionPollerTest, AWaitThatRunsOutIsHandedBackAndAHeadHasItsLimitFromItsFirstByte) {
    ASSERT_TRUE(poller.start());
    PairConnection silent(200);
    PairConnection trickling(600);
    ASSERT_TRUE(poller.park(&silent));
    ASSERT_TRUE(poller.park(&trickling));
    ASSERT_TRUE(test::wait_until([&] { return was_expired(&silent); }, 10000));
    // A byte every 100 ms never completes the head; each byte does not give it more time.
    const std::string head = "GET / HTTP/1.1\r\nHost: a-rather-long-host-name.example\r\n";
    for (std::size_t i = 0; i < head.size() && !was_expired(&trickling); ++i) {
        trickling.peer().write_string(head.substr(i, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(test::wait_until([&] { return was_expired(&trickling); }, 10000))
        << "a head sent a byte at a time stayed forever";
    EXPECT_FALSE(was_ready(&trickling));
}

TEST_F(ConnectionPollerTest, ClosingHandsBackEveryConnectionAndRefusesNewOnesUntilReopened) {
    ASSERT_TRUE(poller.start());
    PairConnection first(10000), second(10000);
    ASSERT_TRUE(poller.park(&first));
    ASSERT_TRUE(poller.park(&second));
    poller.close_all();
    EXPECT_TRUE(was_expired(&first) && was_expired(&second));
    EXPECT_FALSE(poller.park(&first));
    poller.reopen();
    EXPECT_TRUE(poller.park(&first));
    poller.close_all();  // before the connections go
}

}  // namespace
}  // namespace kelp
