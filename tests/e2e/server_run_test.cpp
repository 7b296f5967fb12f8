// The built program serving on the console: its banner in the main log, connections accepted
// into the worker pool, the stop signal while keep-alive clients are connected, and a second
// instance on the same port refused with its bind error.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket_stream.h"
#include "support/free_port.h"
#include "support/loopback_client.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

using test::count_of;
using test::log_messages;
using test::SpawnedProgram;

using test::connect_to;

// Waits up to 10 s for a connection to the port.
std::unique_ptr<SocketStream> connect_soon(int port) {
    for (int i = 0; i < 1000; ++i) {
        if (auto client = connect_to(port)) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

std::string read_to_end(SocketStream& client) {
    std::string data;
    char buffer[512];
    while (std::size_t got = client.read(buffer, sizeof buffer)) data.append(buffer, got);
    return data;
}

class ServerRun : public ::testing::Test {
protected:
    void SetUp() override {
        port = test::free_loopback_port();
        ASSERT_GT(port, 0);
        dir = scratch.path().string() + "/";
        config = dir + "kelp.cfg";
        test::write_file(config, "bind_to = 127.0.0.1:" + std::to_string(port) + "\nlog_dir = " +
                                     dir + "logs\ndata_dir = " + dir + "data\ncrunch_log = true\n");
    }

    std::vector<std::string> log() const { return log_messages(dir + "logs/kelp.log"); }

    test::ScratchDirectory scratch;
    int port = 0;
    std::string dir;
    std::string config;
};

TEST_F(ServerRun, ServesOnTheConsoleUntilTheStopSignalWhileClientsAreConnected) {
    SpawnedProgram server(KELP_BINARY, {"-d", "-c", config});
    auto answered = connect_soon(port);
    ASSERT_NE(answered, nullptr) << "the server does not listen";
    const std::vector<std::string> banner_start = {
        "DEBUG: Version: 1.7.3",
        "DEBUG: Listening for requests on: 127.0.0.1:" + std::to_string(port),
        "DEBUG: Redirect-to-self address: 127.0.0.1:" + std::to_string(port),
    };
    std::vector<std::string> messages = log();
    ASSERT_GE(messages.size(), 6u);
    // The configuration's own lines come before the log was open; they are kept.
    EXPECT_EQ(messages[0], "DEBUG: Loading main configuration from " + config);
    EXPECT_EQ(messages[1], "DEBUG: Loading modifiable configuration from " + dir + "toggle.cfg");
    EXPECT_EQ(messages[2], "INFO: Listener thread started");
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 3, messages.begin() + 6), banner_start);
    EXPECT_EQ(count_of(messages, "DEBUG: Config file: " + config), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "logs/crunch.log")) << "the filter-action log is open";

    // A request handler on a worker serves the connection: its server is a loopback port
    // on which nothing listens, so it is answered as one whose server cannot be reached.
    const std::string unreachable = "127.0.0.1:" + std::to_string(test::free_loopback_port());
    ASSERT_TRUE(answered->write_string("GET http://" + unreachable + "/ HTTP/1.1\r\nHost: " + unreachable +
                                       "\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(read_to_end(*answered).substr(0, 12), "HTTP/1.1 404");

    // Clients that keep their connections open do not hold the stop up.
    std::vector<std::unique_ptr<SocketStream>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(connect_to(port));
        ASSERT_NE(idle.back(), nullptr);
    }
    ASSERT_TRUE(idle[0]->write_string("GET / HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.send(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << server.err();
    EXPECT_EQ(server.err(), "");
    for (auto& client : idle) {
        EXPECT_EQ(read_to_end(*client), "");
        EXPECT_EQ(client->last_error(), 0) << "closed by the server, not timed out";
    }
    messages = log();
    EXPECT_EQ(count_of(messages, "INFO: Termination requested"), 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "INFO: Listener thread finished");
    EXPECT_EQ(connect_to(port), nullptr) << "nothing listens any more";
}

TEST_F(ServerRun, ASecondInstanceOnTheSamePortEndsWithItsBindError) {
    SpawnedProgram first(KELP_BINARY, {"-d", "-c", config});
    ASSERT_NE(connect_soon(port), nullptr);

    test::ProgramResult second = test::run_program(KELP_BINARY, {"-d", "-c", config});
    const std::string error = "Failed to bind to 127.0.0.1:" + std::to_string(port) +
                              ": Address already in use";
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, error + "\r\n");
    EXPECT_EQ(count_of(log(), "ERROR: " + error), 1) << "logged once";

    // The first instance serves on.
    EXPECT_NE(connect_to(port), nullptr);
    first.send(SIGTERM);
    EXPECT_EQ(first.wait(), 0) << first.err();
}

}  // namespace
}  // namespace kelp
