// The configuration watcher's ticks, driven by hand: switches written back without a
// reload, the system's own saves never taken for outside edits, an outside edit (even two
// within one second) answered by one reload, and the check interval growing while nothing
// changes.
#include "engine/config/config_watcher.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/config/configuration.h"
#include "engine/server/server_control.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// Answers the watcher as the server does, counting what it was asked.
class CountingServer : public ServerControl {
public:
    // Takes a reference to a pointer because the fixture builds the server before the
    // configuration, which in turn needs the server's address.
    explicit CountingServer(Configuration*& configuration) : configuration_(configuration) {}
    // Copies the switches into the configuration when they differ, so one change is reported once:
    // the next call finds them equal and returns false.
    bool toggles_changed() override {
        if (configuration_->toggles() == toggles) return false;
        configuration_->set_toggles(toggles);
        return true;
    }
    // Writes only while filters_modified is set and clears it, so a single save is made for each
    // change that a test marks.
    bool save_filters() override {
        if (!filters_modified) return false;
        write_file(configuration_->filter_file(), "type = Blacklist\r\n\r\n");
        filters_modified = false;
        return true;
    }
    bool save_whitelist() override { return false; }
    // Counts the request and loads nothing, so the configuration keeps its old values after a
    // "reload".
    bool reload() override {
        ++reloads;
        return true;
    }

    Toggles toggles;
    bool filters_modified = false;
    int reloads = 0;

private:
    Configuration*& configuration_;
};

class ConfigWatcherTest : public ::testing::Test {
protected:
    // Runs after all members are built. The file has to exist before load, and the recorded times
    // are what later checks compare with.
    ConfigWatcherTest() {
        write_file(dir.file("kelp.cfg"), "bind_to = 127.0.0.1:8080\n");
        configuration.load(dir.file("kelp.cfg"));
        configuration.record_file_times();
    }

    // Ticks until the watcher has compared the files once more.
    void tick_until_a_check() {
        // The interval is read once before the loop, since the check itself may lengthen it. The
        // ticks are rounded up: an interval of 2.5 periods would take three.
        const int interval = watcher.check_interval_ms();
        for (int elapsed = 0; elapsed < interval; elapsed += static_cast<int>(ConfigWatcher::kPeriodMs))
            watcher.run();
    }

    ScratchDirectory dir;
    // Members are built in this order: self takes the address of a configuration that does not
    // exist yet, which is fine as long as nobody follows it; the server keeps that pointer, and
    // the configuration then gets the finished server. Moving configuration above server would
    // hand it a server not yet built.
    Configuration* self = &configuration;
    CountingServer server{self};
    Configuration configuration{&server, dir.path().string() + "/"};
    ConfigWatcher watcher{configuration};
};

TEST_F(ConfigWatcherTest, AChangedSwitchIsWrittenAtTheNextTickWithoutAReload) {
    server.toggles.filtering = false;
    // One tick is enough for the switches; they do not wait for the check interval as the file
    // comparison does.
    watcher.run();
    EXPECT_EQ(read_file(configuration.toggle_path()), "filtering = false\r\nforwarding = true\r\n");
    tick_until_a_check();
    EXPECT_EQ(server.reloads, 0) << "the system's own write is no outside change";
}

TEST_F(ConfigWatcherTest, TheSavedFilterListIsNoOutsideChange) {
    server.filters_modified = true;
    tick_until_a_check();
    EXPECT_EQ(read_file(configuration.filter_file()), "type = Blacklist\r\n\r\n");
    // The first round saved the list, so this one compares a file whose time has just changed; it
    // stays quiet only if the save also renewed the recorded time.
    tick_until_a_check();
    EXPECT_EQ(server.reloads, 0);
}

TEST_F(ConfigWatcherTest, AnOutsideEditAsksForOneReloadThenTheWatcherRests) {
    test::LogCapture log;
    tick_until_a_check();
    EXPECT_EQ(server.reloads, 0);
    write_file(dir.file("kelp.cfg"), "bind_to = 127.0.0.1:8081\n");
    tick_until_a_check();
    EXPECT_EQ(server.reloads, 1);
    EXPECT_TRUE(log.has_line_ending("INFO: File " + dir.file("kelp.cfg") + " modified by external program"));
    write_file(dir.file("kelp.cfg"), "bind_to = 127.0.0.1:8082\n");
    // The second edit is a real change of the file, so the count staying at 1 comes from the
    // watcher having stopped, not from a lack of changes.
    for (int i = 0; i < 40; ++i) watcher.run();
    EXPECT_EQ(server.reloads, 1) << "after asking for a reload it does nothing more";
}

TEST_F(ConfigWatcherTest, TwoEditsWithinOneSecondAreBothSeen) {
    const std::string path = dir.file("kelp.cfg");
    // The file times are set by hand from this base, so the test does not depend on how fast it
    // runs or how finely the clock ticks.
    const auto when = std::filesystem::last_write_time(path);
    write_file(path, "bind_to = 127.0.0.1:8081\n");
    std::filesystem::last_write_time(path, when + std::chrono::milliseconds(1));
    EXPECT_TRUE(configuration.check_files());
    EXPECT_FALSE(configuration.check_files()) << "the new stamps were recorded";
    // The same length, a few hundred microseconds later: only the fine time tells.
    write_file(path, "bind_to = 127.0.0.1:8082\n");
    // The earlier edit was stamped at 1000 microseconds after the base and this one at 1300; a
    // comparison by whole seconds or by size would miss it.
    std::filesystem::last_write_time(path, when + std::chrono::microseconds(1300));
    EXPECT_TRUE(configuration.check_files());
    // check_files asks the server for the reload itself, so two changed checks make two reloads
    // without the watcher.
    EXPECT_EQ(server.reloads, 2);
}

TEST_F(ConfigWatcherTest, TheCheckIntervalGrowsWhileNothingChanges) {
    EXPECT_EQ(watcher.check_interval_ms(), ConfigWatcher::kFirstCheckIntervalMs);
    tick_until_a_check();
    // A check that finds nothing adds one millisecond to the wait before the next one.
    EXPECT_EQ(watcher.check_interval_ms(), ConfigWatcher::kFirstCheckIntervalMs + 1);
    // Enough ticks to reach the upper limit; the interval then has to stay at exactly that value.
    for (int i = 0; i < 100000; ++i) watcher.run();
    EXPECT_EQ(watcher.check_interval_ms(), ConfigWatcher::kLongestCheckIntervalMs);
}

TEST_F(ConfigWatcherTest, AFailedSwitchesWriteIsLoggedOnceAndTriedAgain) {
    // A directory in the switches file's place cannot be replaced.
    ASSERT_TRUE(std::filesystem::create_directory(configuration.toggle_path()));
    test::LogCapture log;
    server.toggles.forwarding = false;
    // Each of the three ticks meets the same obstacle, but the error may be logged for the first
    // one only.
    for (int i = 0; i < 3; ++i) watcher.run();
    int errors = 0;
    for (const std::string& line : log.lines())
        if (line.find("ERROR: Error writing to " + configuration.toggle_path()) != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1);
    std::filesystem::remove(configuration.toggle_path());
    // The switches have not changed again and toggles_changed now returns false, so this write
    // happens only because the watcher remembers that the earlier one failed.
    watcher.run();
    EXPECT_EQ(read_file(configuration.toggle_path()), "filtering = true\r\nforwarding = false\r\n");
}

}  // namespace
}  // namespace kelp
