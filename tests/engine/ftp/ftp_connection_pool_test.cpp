// The pool of logged-in FTP clients: keys of server and proxy user, logins that must
// match, clients it must not keep, the sweep's limits by the pool's size, and its task.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ftp/ftp_connection_pool.h"
#include "engine/upstream/server_connection.h"
#include "support/capture_log.h"
#include "support/fake_ftp_server.h"

namespace kelp {
namespace {

// The tests act as the pool's users: they log clients in to a real server, put them in and take
// them out, and call sweep() directly, so idle time is counted in sweeps and not in seconds.
class FtpConnectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server.address().port, 0);
        // The timeout is set through a free function and outlives the fixture, so TearDown() puts
        // it back to 0 for the tests that follow.
        set_server_timeout(10);
        server.users["alice"] = "pw";
        server.start();
    }
    void TearDown() override { set_server_timeout(0); }

    // A client logged in to the server for the proxy user.
    std::unique_ptr<PooledFtpClient> logged_in(const std::string& user, const std::string& ftp_user = "",
                                               const std::string& ftp_password = "") {
        // The first user is the proxy's and becomes part of the pool key; ftp_user and
        // ftp_password are the login at the server. EXPECT is used because ASSERT cannot stand in
        // a function that returns a value, so a client is returned even when its login failed.
        auto client = std::make_unique<PooledFtpClient>(server.address(), user);
        EXPECT_TRUE(client->connect(server.address())) << client->error_text();
        EXPECT_TRUE(client->login(ftp_user, ftp_password)) << client->error_text();
        return client;
    }

    test::LogCapture log;
    test::FakeFtpServer server;
    // A timer without a thread: the tests run the sweep themselves.
    TimerService timer{TimerService::steady_clock_ms, false};
    // The pool holds a pointer to the timer, so it must be declared after it and be destroyed
    // before it.
    FtpConnectionPool pool{&timer};
};

TEST_F(FtpConnectionPoolTest, HandsOutTheOldestClientOfTheSameServerUserAndLogin) {
    auto first = logged_in("");
    auto second = logged_in("");
    auto named = logged_in("bob", "alice", "pw");
    // The raw pointers are taken before ownership moves to the pool and serve only to tell the
    // clients apart.
    PooledFtpClient* first_seen = first.get();
    PooledFtpClient* second_seen = second.get();
    PooledFtpClient* named_seen = named.get();
    pool.put(std::move(first));
    pool.put(std::move(second));
    pool.put(std::move(named));
    EXPECT_EQ(pool.idle_count(), 3u);
    // Three clients share one sweep task.
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(FtpConnectionPool::key_of(server.address(), "bob"), server.address().to_string() + ";bob");

    // The key matches but the password does not, so nothing is handed out and the client stays
    // pooled: the request with the right password below still gets it. The next two requests
    // differ in proxy user and in port.
    EXPECT_EQ(pool.get(server.address(), "bob", "alice", "other"), nullptr);
    EXPECT_EQ(pool.get(server.address(), "", "alice", "pw"), nullptr);
    EXPECT_EQ(pool.get(HostPort("127.0.0.1", 1), "", "", ""), nullptr);
    // The returned owner is a temporary, so the client is destroyed after the comparison and does
    // not go back to the pool. That is why repeated requests with the same key give the first
    // client, then the second, then none.
    EXPECT_EQ(pool.get(server.address(), "bob", "alice", "pw").get(), named_seen);
    EXPECT_EQ(pool.get(server.address(), "", "", "").get(), first_seen);
    EXPECT_EQ(pool.get(server.address(), "", "", "").get(), second_seen);
    EXPECT_EQ(pool.get(server.address(), "", "", ""), nullptr);
}

TEST_F(FtpConnectionPoolTest, KeepsNoClientThatIsClosedOrInTheMiddleOfATransfer) {
    pool.put(nullptr);
    auto closed = logged_in("");
    closed->disconnect();
    pool.put(std::move(closed));
    EXPECT_EQ(pool.idle_count(), 0u);

    server.files["file"] = std::string(1 << 20, 'f');
    auto busy = logged_in("");
    ASSERT_TRUE(busy->retrieve("file", true));
    char some[100];
    // At most 100 bytes of the 1 MiB file are read, so the transfer is still open when the client
    // is put back. Its remaining data and final reply would get in the way of the next user.
    ASSERT_GT(busy->read(some, sizeof some), 0u);
    pool.put(std::move(busy));
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_TRUE(log.has_line_ending("FTP: transfer from " + server.address().to_string() + " left open, not pooled"));
}

TEST_F(FtpConnectionPoolTest, SweepDropsIdleClientsByThePoolsSize) {
    struct Case {
        std::size_t clients;
        int sweeps_kept;  // the next sweep drops them
    };
    // A larger pool drops its clients sooner: 100 clients survive 15 sweeps and go at the 16th,
    // 101 go at the 8th, and 201 at the first. Each case ends with an empty pool, so the next one
    // starts from its own size.
    for (const Case c : {Case{100, 15}, Case{101, 7}, Case{201, 0}}) {
        for (std::size_t i = 0; i < c.clients; ++i) pool.put(logged_in(""));
        for (int i = 0; i < c.sweeps_kept; ++i) pool.sweep();
        EXPECT_EQ(pool.idle_count(), c.clients) << c.clients;
        pool.sweep();
        EXPECT_EQ(pool.idle_count(), 0u) << c.clients;
    }
    // The tick goes up by 2 per sweep and runs on across the cases: 16 + 8 + 1 sweeps make 50.
    EXPECT_EQ(pool.tick(), 2u * (16 + 8 + 1));

    // A client put later waits its own time.
    pool.put(logged_in(""));
    // The tick already stands at 50, yet the new client survives 15 sweeps, so its idle time
    // counts from when it was put in.
    for (int i = 0; i < 15; ++i) pool.sweep();
    EXPECT_EQ(pool.idle_count(), 1u);
}

TEST_F(FtpConnectionPoolTest, ClearCancelsTheSweepAndDropsEveryClient) {
    pool.start();
    // start() makes the task before there is a client, and the puts that follow do not add
    // another.
    EXPECT_EQ(timer.task_count(), 1u);
    pool.put(logged_in(""));
    pool.put(logged_in("bob"));
    pool.clear();
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(timer.task_count(), 0u);
    // The next use makes the task again, counting from 0.
    pool.put(logged_in(""));
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(pool.tick(), 0u);
}

TEST_F(FtpConnectionPoolTest, PooledClientsRememberWhatEachPathTurnedOutToBe) {
    server.files["pub/a.txt"] = "a";
    server.dirs["pub"] = {"drwxr-xr-x   2 o g 4096 Mar  5  2003 src",
                          "-rw-r--r--   1 o g    1 Mar  5  2003 a.txt",
                          "lrwxrwxrwx   1 o g    3 Mar  5  2003 up -> ../x"};
    auto client = logged_in("");
    EXPECT_EQ(client->path_type("pub"), PooledFtpClient::Unknown);
    ASSERT_TRUE(client->list("pub", true));
    // A successful listing marks the path itself as a directory, even before an entry is taken.
    EXPECT_EQ(client->path_type("pub"), PooledFtpClient::Directory);
    FtpDirEntry entry;
    // Takes the entries to the end; their kinds are then known under the listed path joined with
    // each name.
    while (client->next_entry(entry)) {
    }
    EXPECT_EQ(client->path_type("pub/src"), PooledFtpClient::Directory);
    EXPECT_EQ(client->path_type("pub/a.txt"), PooledFtpClient::File);
    EXPECT_EQ(client->path_type("pub/up"), PooledFtpClient::Link);
    // The server has no such file, and the failed retrieval makes the client forget that pub/src
    // was a directory. A successful one, as below, leaves the path known as a file.
    EXPECT_FALSE(client->retrieve("pub/src", true));
    EXPECT_EQ(client->path_type("pub/src"), PooledFtpClient::Unknown);
    ASSERT_TRUE(client->retrieve("pub/a.txt", true));
    EXPECT_EQ(client->path_type("pub/a.txt"), PooledFtpClient::File);
}

}  // namespace
}  // namespace kelp
