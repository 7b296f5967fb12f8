// Proxy ranks over real files: the rank rule, the proxy state file read and written, and
// the periodic task that saves changed ranks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/upstream/proxy_manager.h"
#include "engine/upstream/proxy_state_file.h"
#include "foundation/streams/memory_stream.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

class ProxyRanksTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_file(mappings, "name = M\ninclude = *\nproxy = a:1\nproxy = b:2\n\n");
        manager.load(mappings);
        manager.load_state(state);
    }

    int rank_of(const std::string& address) {
        for (const ProxyEntry& entry : manager.entries())
            if (entry.address.to_string() == address) return entry.rank;
        return -1;
    }
    std::string state_file() const { return test::read_file(state); }

    test::LogCapture log;
    test::ScratchDirectory scratch;
    const std::string mappings = scratch.file("proxies.cfg");
    const std::string state = scratch.file("proxies");
    TimerService timer{TimerService::steady_clock_ms, false};
    ProxyManager manager{&timer};
    const HostPort a{"a", 1};
    const HostPort b{"b", 2};
};

TEST_F(ProxyRanksTest, FailuresHalveTheRankAndSuccessesAddAPointUpToAHundred) {
    EXPECT_EQ(rank_of("a:1"), 20);
    for (int i = 0; i < 3; ++i) manager.report_result(a, -1);
    EXPECT_EQ(rank_of("a:1"), 2);
    manager.report_result(a, +1);
    EXPECT_EQ(rank_of("a:1"), 3);
    EXPECT_TRUE(log.has_line_ending("DEBUG: Demoting proxy a:1, new rank = 2"));
    EXPECT_TRUE(log.has_line_ending("DEBUG: Promoting proxy a:1, new rank = 3"));
    for (int i = 0; i < 5; ++i) manager.report_result(a, -1);
    EXPECT_EQ(rank_of("a:1"), 0) << "0 stays 0";
    manager.report_result(HostPort("unknown", 1), -1);
    EXPECT_EQ(rank_of("b:2"), 20);

    // At the ceiling a success changes nothing, but the file is written all the same.
    test::write_file(state, "address = b:2\nrank = 100\n\n");
    manager.load_state(state);
    manager.save_state_if_modified();
    std::filesystem::remove(state);
    manager.report_result(b, +1);
    EXPECT_EQ(rank_of("b:2"), 100);
    EXPECT_TRUE(manager.modified());
    manager.save_state_if_modified();
    EXPECT_EQ(state_file(), "address = a:1\r\nrank = 0\r\n\r\naddress = b:2\r\nrank = 100\r\n\r\n");
    EXPECT_FALSE(manager.modified());
}

TEST_F(ProxyRanksTest, TheStateFileRestoresTheRanksOfTheProxiesInTheTable) {
    test::write_file(state, "address = b:2\n"
                            "rank = 0x2A\n"
                            "\n"
                            "rank = 7\n"
                            "\n"  // no address yet: the record goes on
                            "address = gone:9\n"
                            "rank = 55\n"
                            "\n"
                            "  address = a:1  \n"
                            "rank = 99\n");  // no empty line after it: ignored
    manager.load_state(state);
    EXPECT_EQ(rank_of("b:2"), 42) << "hexadecimal";
    EXPECT_EQ(rank_of("a:1"), 20);
    manager.report_result(a, +1);
    manager.save_state_if_modified();
    EXPECT_EQ(state_file(), "address = a:1\r\nrank = 21\r\n\r\naddress = b:2\r\nrank = 42\r\n\r\n")
        << "only the table's entries are written";

    // A restart: the mappings are loaded again (ranks of 20), then the saved state.
    ProxyManager restarted{&timer};
    restarted.load(mappings);
    restarted.load_state(state);
    ASSERT_EQ(restarted.entries().size(), 2u);
    EXPECT_EQ(restarted.entries()[0].rank, 21);
    EXPECT_EQ(restarted.entries()[1].rank, 42);

    // Without a state file every rank stays 20.
    restarted.load(mappings);
    restarted.load_state(scratch.file("absent"));
    EXPECT_EQ(restarted.entries()[0].rank, 20);
}

TEST_F(ProxyRanksTest, ReadsRecordsWrittenByHand) {
    MemoryStream in("address = x:1\r\nrank = 010\r\ncolour = red\r\n\r\naddress = y\r\nrank = -4\r\n\r\n"
                    "address=z:3\r\n\r\n");
    const std::vector<ProxyRankRecord> records = read_proxy_state(in);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].address, HostPort("x", 1));
    EXPECT_EQ(records[0].rank, 8) << "octal";
    EXPECT_EQ(records[1].address, HostPort("y", 0));
    EXPECT_EQ(records[1].rank, -4) << "not clamped";
    EXPECT_EQ(records[2].rank, 20);
}

TEST_F(ProxyRanksTest, TheTaskSavesAtEveryRunAtFirstAndAtEverySixteenthRunLater) {
    const auto file_with_rank_of_a = [](int rank) {
        return "address = a:1\r\nrank = " + std::to_string(rank) + "\r\n\r\naddress = b:2\r\nrank = 20\r\n\r\n";
    };
    ProxyStateTask task(manager);
    manager.report_result(a, -1);
    task.run();
    EXPECT_EQ(state_file(), file_with_rank_of_a(10));
    while (task.runs() < 299) task.run();
    manager.report_result(a, -1);
    task.run();  // run 300: from here on only every 16th run saves
    EXPECT_EQ(state_file(), file_with_rank_of_a(10));
    while (task.runs() < 303) task.run();
    EXPECT_TRUE(manager.modified());
    task.run();  // run 304 = 19 * 16
    EXPECT_EQ(state_file(), file_with_rank_of_a(5));
    EXPECT_FALSE(manager.modified());
}

TEST_F(ProxyRanksTest, AFailedStateWriteIsLoggedOnceAndTriedAgain) {
    const std::string unwritable = scratch.file("missing/proxies");
    manager.load_state(unwritable);
    manager.report_result(a, -1);
    for (int i = 0; i < 3; ++i) manager.save_state_if_modified();
    EXPECT_TRUE(manager.modified()) << "nothing written is marked saved";
    int errors = 0;
    for (const std::string& line : log.lines())
        errors += test::ends_with(line, "ERROR: Cannot write the proxy state file " + unwritable);
    EXPECT_EQ(errors, 1);
    std::filesystem::create_directory(scratch.file("missing"));
    manager.save_state_if_modified();
    EXPECT_FALSE(manager.modified());
    EXPECT_NE(test::read_file(unwritable).find("rank = 10"), std::string::npos);
}

TEST_F(ProxyRanksTest, TheManagerSchedulesItsTaskAndCancelsItWhenItGoes) {
    const std::size_t before = timer.task_count();
    {
        ProxyManager other{&timer};
        EXPECT_EQ(timer.task_count(), before + 1);
    }
    EXPECT_EQ(timer.task_count(), before);
}

}  // namespace
}  // namespace kelp
