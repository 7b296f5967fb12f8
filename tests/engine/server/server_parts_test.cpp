// The pieces of the server cycle on their own: the banner, the main log, the served
// connections that a stop reaches, and the category subsystems through a reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/config/configuration.h"
#include "engine/server/main_log.h"
#include "engine/server/served_connections.h"
#include "engine/server/server_banner.h"
#include "engine/server/standard_subsystems.h"
#include "filtering/categories/category_cache.h"
#include "filtering/categories/category_database.h"
#include "foundation/log/log.h"
#include "support/log_archives.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"

namespace kelp {
namespace {

using test::log_messages;
using test::write_file;

// Most values are written differently in the file than in the banner: 0x3c is shown as 60, the
// ports 563;443 come out sorted and joined by a comma, and the log directory gains its closing
// slash.
TEST(ServerBanner, NamesTheSetupInSeventeenLines) {
    test::ScratchDirectory scratch;
    const std::string d = scratch.path().string() + "/";
    write_file(d + "kelp.cfg",
               "bind_to = 10.1.2.3:3128\nforwarding = false\ntunnel_ports = 563;443\n"
               "tunnel_timeout = 0x3c\nlogin_cache_timeout = 60\nlog_dir = /var/log/kelp\n"
               "filter_file = my-filters.cfg\n");
    // The folder passed here is the base for relative names: my-filters.cfg becomes a path below
    // it, while /var/log/kelp stays as it is.
    Configuration configuration(nullptr, d);
    configuration.load(d + "kelp.cfg");
    // Proxies, whitelist, data, HTTP root and templates are not set in the file, so these lines
    // show the default names below the base folder.
    const std::vector<std::string> expected = {
        "Version: 1.7.3",
        "Listening for requests on: 10.1.2.3:3128",
        "Redirect-to-self address: 10.1.2.3:3128",
        "Filtering: enabled",
        "Forwarding: disabled",
        "Tunneling ports: 443,563",
        "Tunnel timeout: 60 sec",
        "Current directory: /somewhere",
        "Config file: " + d + "kelp.cfg",
        "Filters config file: " + d + "my-filters.cfg",
        "Proxy config file: " + d + "proxies.cfg",
        "Whitelist file: " + d + "whitelist.cfg",
        "Log directory: /var/log/kelp/",
        "Data directory: " + d + "data/",
        "HTTP root directory: " + d + "httproot/",
        "Report template directory: " + d + "templates/",
        "Login cache timeout: 60 sec",
    };
    EXPECT_EQ(server_banner(configuration, "10.1.2.3:3128", "/somewhere"), expected);
}

class MainLog : public ::testing::Test {
protected:
    // The log is shared by the whole process. Without this, later tests would go on writing to a
    // file in a folder that is gone.
    void TearDown() override { log_proxy().set_target(nullptr); }

    // One line on each side of the level limit. Closing the file afterwards makes its content
    // complete before a test reads it.
    void write_lines() {
        log_debug("a debug line");
        log_proxy().log(kLogInfo, "an info line");
        log_proxy().set_target(nullptr);  // closes the file
    }

    test::ScratchDirectory scratch;
    // Built from scratch, so it has to be declared after it.
    std::string dir = scratch.path().string() + "/";
};

TEST_F(MainLog, KeepsDebugLinesOnlyInVerboseMode) {
    set_main_log(true, false, dir);
    // Code that asks the log's level before building a DEBUG line sees the target's.
    EXPECT_EQ(log_proxy().level(), kLogInfo);
    write_lines();
    EXPECT_EQ(log_messages(dir + "kelp.log"), std::vector<std::string>{"INFO: an info line"});

    // Starts the second half with no file, so that the lines of the first do not count again.
    std::filesystem::remove(dir + "kelp.log");
    set_main_log(true, true, dir);
    EXPECT_EQ(log_proxy().level(), kLogDebug);
    write_lines();
    const std::vector<std::string> both = {"DEBUG: a debug line", "INFO: an info line"};
    EXPECT_EQ(log_messages(dir + "kelp.log"), both);
}

TEST_F(MainLog, WritesNothingWhenTheLogIsOff) {
    // Verbose is on here to show that it does not open a log that is switched off.
    set_main_log(false, true, dir);
    write_lines();
    EXPECT_FALSE(std::filesystem::exists(dir + "kelp.log"));
}

TEST_F(MainLog, AFileOfOneMebibyteInPlaceRotatesWhenTheLogOpens) {
    // 1048576 is 1024 * 1024. One byte less must leave the file in place, so the limit itself
    // already rotates.
    for (const auto& [size, rotates] : {std::pair{1048575, false}, std::pair{1048576, true}}) {
        SCOPED_TRACE(size);
        // Removes any archive that is already there, so that each pass sees only its own.
        std::filesystem::remove(dir + "kelp.log.0.gz");
        const std::string old(static_cast<std::size_t>(size), 'o');
        write_file(dir + "kelp.log", old);
        set_main_log(true, false, dir);
        log_proxy().set_target(nullptr);
        EXPECT_EQ(std::filesystem::exists(dir + "kelp.log.0.gz"), rotates);
        // Nothing is logged in between, so after a rotation the new file is empty; otherwise the
        // old bytes are untouched.
        EXPECT_EQ(std::filesystem::file_size(dir + "kelp.log"), rotates ? 0u : old.size());
        if (rotates) {
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of a mebibyte on
            // a mismatch.
            EXPECT_TRUE(test::read_gzip_file(dir + "kelp.log.0.gz") == old) << "the archive holds the old file";
        }
    }
}

// A task that tells what happened to it.
class WatchedTask : public Thread {
public:
    // Kept outside the task, because the test asks about it after the task has been deleted.
    struct Seen {
        bool deleted = false;
        std::string exception = "none";
    };
    explicit WatchedTask(Seen& seen, bool throws = false)
        : Thread("Request Handler"), seen_(seen), throws_(throws) {}
    ~WatchedTask() override { seen_.deleted = true; }
    void run() override {
        if (throws_) throw std::runtime_error("broken");
    }
    void on_exception(const std::string& text) override { seen_.exception = text; }

private:
    Seen& seen_;
    bool throws_;
};

// A ServedConnection wraps a task, takes over its name and deletes it with itself. The registry
// knows the wrappers from construction to destruction, which is how a stop finds tasks that no
// worker has started.
TEST(ServedConnections, AStopReachesTasksThatNeverRanAndTasksMadeWhileItLasts) {
    ServedConnections connections;
    WatchedTask::Seen seen[3];
    auto* waiting = new WatchedTask(seen[0]);
    auto* first = new ServedConnection(connections, waiting);
    EXPECT_EQ(first->name(), "Request Handler");
    connections.begin_stop();
    EXPECT_TRUE(waiting->stop_requested()) << "stopped although it never ran";
    auto* late = new WatchedTask(seen[1]);
    // Registering while the stop lasts passes the stop on at once. Otherwise a connection accepted
    // in that moment would outlive it.
    auto* second = new ServedConnection(connections, late);
    EXPECT_TRUE(late->stop_requested()) << "made while the stop lasts";
    connections.end_stop();
    auto* after = new WatchedTask(seen[2], true);
    auto* third = new ServedConnection(connections, after);
    // After end_stop new tasks run normally again, as the next cycle after a reload needs.
    EXPECT_FALSE(after->stop_requested());
    EXPECT_EQ(connections.count(), 3u);

    // The exception leaves run() of the wrapped task, passes through the wrapper and has to come
    // back to the on_exception of that task.
    run_guarded(*third);
    EXPECT_EQ(seen[2].exception, "broken") << "the wrapped task reports its own exception";
    // Only the wrappers are deleted here; the check at the end shows that the tasks went with
    // them.
    delete first;
    delete second;
    delete third;
    EXPECT_EQ(connections.count(), 0u);
    for (const auto& s : seen) EXPECT_TRUE(s.deleted);
}

// The server's calls in the order of a cycle, then of a reload: close, clear, open again.
TEST(StandardSubsystems, CategoriesLoadAndTheCacheStartsEmptyAfterAReload) {
    test::ScratchDirectory scratch;
    const std::string cache_file = scratch.file("categorycache");
    write_file(scratch.file("categories.cfg"), "category = News\ndomain = daily.example\n");
    StandardSubsystems subsystems;
    subsystems.open_category_cache(cache_file);
    subsystems.load_categories(scratch.file("categories.cfg"));
    // The subdomain is found through daily.example. The answer also enters the cache, which the
    // next check relies on.
    EXPECT_EQ(category_database().category_of_host("www.daily.example"), "News");
    subsystems.close_category_cache();
    // The entry is looked for after the close, when the cache has been written to its file.
    EXPECT_NE(test::read_file(cache_file).find("www.daily.example: News @"), std::string::npos);

    // Removes the file, so the next open finds nothing. An entry left there could answer with a
    // category that the new file no longer has.
    subsystems.clear_category_cache();
    EXPECT_FALSE(std::filesystem::exists(cache_file));
    subsystems.open_category_cache(cache_file);
    EXPECT_EQ(category_cache().size(), 0u);
    // A file that does not exist empties the categories instead of leaving the old ones in force.
    subsystems.load_categories(scratch.file("missing.cfg"));
    EXPECT_EQ(category_database().category_of_host("www.daily.example"), "");
    // Both caches and categories are process-wide, so the cache is closed while its folder still
    // exists.
    subsystems.close_category_cache();
}

}  // namespace
}  // namespace kelp
