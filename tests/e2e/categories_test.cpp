// The built program run like "make run", with the shipped configuration beside it: it
// loads the shipped category file and the category cache of its data directory, and
// leaves a cache that nothing changed as it was.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/free_port.h"
#include "support/kelp_instance.h"
#include "support/loopback_client.h"
#include "support/process_state.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

using test::log_messages;
using test::read_file;
using test::write_file;

namespace fs = std::filesystem;

bool has_message(const std::vector<std::string>& messages, const std::regex& pattern) {
    for (const std::string& message : messages)
        if (std::regex_match(message, pattern)) return true;
    return false;
}

TEST(ShippedCategories, TheDefaultConfigurationLoadsThemAndTheCache) {
    test::ScratchDirectory scratch;
    const std::string dir = scratch.path().string();
    fs::copy_file(test::kelp_binary(), dir + "/kelp");
    fs::copy_file(std::string(KELP_SOURCE_DIR) + "/config/categories.cfg", dir + "/categories.cfg");
    const std::string shipped = read_file(std::string(KELP_SOURCE_DIR) + "/config/kelp.cfg");
    const std::string listen_line = "bind_to = 127.0.0.1:8080";
    ASSERT_NE(shipped.find(listen_line), std::string::npos);
    const std::string cache = "www.bets.example: Gambling @2030-01-02 10:00:00\r\n";

    // Runs the program once until it serves, then stops it.
    const auto run_once = [&] {
        // A port found free may be taken by another test before the program binds it.
        bool served = false;
        for (int attempt = 0; attempt < 3 && !served; ++attempt) {
            const int port = test::free_loopback_port();
            std::string settings = shipped;
            settings.replace(settings.find(listen_line), listen_line.size(),
                             "bind_to = 127.0.0.1:" + std::to_string(port));
            write_file(dir + "/kelp.cfg", settings);
            fs::remove_all(dir + "/logs");
            test::SpawnedProgram program("/bin/sh", {"-c", "exec \"$0\" -d -v >/dev/null", dir + "/kelp"}, dir);
            const std::string bound = "DEBUG: Binding to 127.0.0.1:" + std::to_string(port);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!served && !test::process_has_ended(program.pid()) &&
                   std::chrono::steady_clock::now() < deadline) {
                served = test::count_of(log_messages(dir + "/logs/kelp.log"), bound) == 1 &&
                         test::connect_to(port);
                if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            program.send(SIGTERM);
            const int status = program.wait();
            if (served) {
                EXPECT_EQ(status, 0) << program.err();
            } else if (program.err().find("Failed to bind") == std::string::npos) {
                ADD_FAILURE() << program.err();
                return false;
            }
        }
        return served;
    };
    // The first start finds no state file and resets the caches; the second finds the
    // configuration unchanged and keeps the cache it is given.
    ASSERT_TRUE(run_once());
    write_file(dir + "/data/categorycache", cache);
    ASSERT_TRUE(run_once());

    const std::vector<std::string> messages = log_messages(dir + "/logs/kelp.log");
    EXPECT_EQ(test::count_of(messages, "DEBUG: Loading category cache from " + dir + "/data/categorycache"), 1);
    EXPECT_EQ(test::count_of(messages, "DEBUG: Loading categories from " + dir + "/categories.cfg"), 1);
    EXPECT_TRUE(has_message(messages,
                            std::regex(R"(DEBUG: 3 categories, \d+ word forms, 0 domains, 7 domain templates)")));
    EXPECT_EQ(test::count_of(messages, "DEBUG: Closing category cache"), 1);
    for (const std::string& message : messages) EXPECT_EQ(message.rfind("ERROR", 0), std::string::npos) << message;
    EXPECT_EQ(read_file(dir + "/data/categorycache"), cache);
}

}  // namespace
}  // namespace kelp
