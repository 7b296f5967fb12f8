// The server cycle on loopback with its subsystems recorded: the order in which a cycle opens
// and closes them, the settings it applies, reloads (also from the timer thread), a stop
// during a reload, a failed bind and an overloaded worker pool.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/login_cache.h"
#include "engine/server/process_objects.h"
#include "engine/server/server.h"
#include "engine/server/standard_subsystems.h"
#include "engine/upstream/server_connection.h"
#include "foundation/files/files.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"
#include "foundation/net/socket_stream.h"
#include "foundation/platform/timer_service.h"
#include "support/free_port.h"
#include "support/loopback_client.h"
#include "support/scratch_directory.h"
#include "support/server_log.h"

namespace kelp {
namespace {

using test::count_of;
using test::log_messages;
using test::read_file;
using test::write_file;

// What the recording subsystems saw, and the answers they give.
struct SubsystemRecord {
    // Guards the list of calls, which the listener thread fills while a test may be reading it.
    std::mutex lock;
    std::vector<std::string> calls;
    // The answer for filters_modified(), set by a test to play an unsaved edit. A recorded save
    // does not reset it.
    bool filters_modified = false;
    bool whitelist_modified = false;

    // Returns a copy, so a test can search it without holding the lock.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

// Records every call, and logs it too, so that the log shows the calls among the server's
// own lines in the order they happened.
class RecordingSubsystems : public ServerSubsystems {
public:
    // The record is shared with the fixture because the server owns this object, and a test may
    // read the calls independently of it.
    explicit RecordingSubsystems(std::shared_ptr<SubsystemRecord> record) : record_(std::move(record)) {}

    void set_users(const std::vector<std::string>& users) override {
        std::string text = "set_users";
        for (const auto& user : users) text += " " + user;
        add(text);
    }
    void reset_login_cache(int timeout) override { add("reset_login_cache " + std::to_string(timeout)); }
    void load_whitelist(const std::string& path) override { add("load_whitelist " + path); }
    void open_http_log(const std::string& path) override { add("open_http_log " + path); }
    void close_http_log() override { add("close_http_log"); }
    void open_crunch_log(const std::string& path) override { add("open_crunch_log " + path); }
    void close_crunch_log() override { add("close_crunch_log"); }
    void init_traffic_logger(const std::string& dir) override { add("init_traffic_logger " + dir); }
    void close_traffic_logger() override { add("close_traffic_logger"); }
    void load_proxy_manager(const std::string& file, const std::string& state) override {
        add("load_proxy_manager " + file + " " + state);
    }
    void load_filters(const std::string& file) override { add("load_filters " + file); }
    // Not recorded: it is a question and not a step, and would put extra entries into the
    // sequences the tests compare.
    bool filters_modified() override { return record_->filters_modified; }
    // Reports success and leaves the modified flag set, so a later save with the flag still on
    // would be recorded again.
    bool save_filters(const std::string& file) override {
        add("save_filters " + file);
        return true;
    }
    bool whitelist_modified() override { return record_->whitelist_modified; }
    bool save_whitelist(const std::string& file) override {
        add("save_whitelist " + file);
        return true;
    }
    void open_category_cache(const std::string& path) override { add("open_category_cache " + path); }
    void load_categories(const std::string& file) override { add("load_categories " + file); }
    void clear_category_cache() override { add("clear_category_cache"); }
    void close_category_cache() override { add("close_category_cache"); }
    void open_form_cache(const std::string& path) override { add("open_form_cache " + path); }
    void close_form_cache() override { add("close_form_cache"); }
    void open_block_list(const std::string& path) override { add("open_block_list " + path); }
    void clear_block_list() override { add("clear_block_list"); }
    void close_block_list() override { add("close_block_list"); }
    void start_connection_pools() override { add("start_connection_pools"); }
    void clear_connection_pools() override { add("clear_connection_pools"); }
    void load_state(const Configuration& c) override { add("load_state " + c.data_dir()); }
    void save_state(const Configuration& c) override { add("save_state " + c.data_dir()); }
    void start_watcher(Configuration&) override { add("start_watcher"); }
    void stop_watcher(Configuration&) override { add("stop_watcher"); }

private:
    void add(const std::string& call) {
        {
            // Held only for the list and released before logging, so the two locks are never
            // nested. The call is also recorded before it is logged: whoever sees the line in the
            // log finds the call in the record.
            std::lock_guard<std::mutex> hold(record_->lock);
            record_->calls.push_back(call);
        }
        log_debug("call " + call);
    }

    std::shared_ptr<SubsystemRecord> record_;
};

// Waits up to 10 s for the condition, looking every 10 ms.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the final sleep, so a condition that became true during it still counts.
    return condition();
}

using test::connect_to;

// True when the server closed the connection: the read ends without data and without error.
bool closed_by_server(SocketStream& client) {
    // Blocks until a byte, an end or an error arrives. A connection that was reset or a read that
    // timed out gives an error and so does not count as closed by the server.
    char byte;
    return client.read(&byte, 1) == 0 && client.last_error() == 0;
}

// An origin that takes connections (into its backlog) and never answers.
struct SilentOrigin {
    // Port 0 lets the system choose a free one. Since nothing here calls accept, a connection is
    // completed by the system and then gets no reply.
    SilentOrigin() { listening.listen(HostPort("127.0.0.1", 0)); }
    ServerSocket listening;
};

// A connection to the proxy whose request waits on the silent origin, which keeps a worker
// busy until the connection ends; a connection that sends nothing waits without one.
std::unique_ptr<SocketStream> held_request(int port, const SilentOrigin& origin) {
    auto client = connect_to(port);
    if (!client) return nullptr;
    const std::string target = "127.0.0.1:" + std::to_string(origin.listening.local_port());
    // The head is sent whole, with its blank line, because a connection gets a worker only for a
    // complete request.
    if (!client->write_string("GET http://" + target + "/ HTTP/1.1\r\nHost: " + target + "\r\n\r\n"))
        return nullptr;
    return client;
}

// A server in a fresh folder (its program directory), listening on a free loopback port,
// with "logs" and "data" below the folder and its subsystems recorded.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own port, so that one does not run into the socket of the one before.
        port = test::free_loopback_port();
        ASSERT_GT(port, 0);
        write_configuration("");
    }

    // Also cleans up after a failed assertion that left the listener running: destroying a
    // std::thread that was not joined would end the whole test program.
    void TearDown() override {
        if (listener.joinable()) {
            server->request_stop();
            listener.join();
        }
        server.reset();
        log_proxy().set_target(nullptr);
    }

    std::string dir() const { return scratch.path().string() + "/"; }

    // Writes the whole file anew, so settings from an earlier call are gone. A listen port of 0
    // stands for the fixture's own port.
    void write_configuration(const std::string& extra, int listen_port = 0) {
        write_file(dir() + "kelp.cfg", "bind_to = 127.0.0.1:" +
                                           std::to_string(listen_port ? listen_port : port) +
                                           "\nlog_dir = logs\ndata_dir = data\n" + extra);
    }

    // Only builds the server. A test can then call single steps on its own thread, or start the
    // listener for a whole cycle.
    void make_server(bool reset = false) {
        server = std::make_unique<Server>(dir() + "kelp.cfg", true, reset,
                                          std::make_unique<RecordingSubsystems>(record),
                                          make_connection_task, scratch.path().string());
    }

    // Starts the listener and waits until it accepts on the port.
    void start(int listen_port = 0) {
        // The probe is a real connection, closed again at once, and a handler may log it. Tests
        // that compare the log line by line use start_listener() and wait for a log line instead.
        start_listener();
        ASSERT_TRUE(eventually([&] { return connect_to(listen_port ? listen_port : port) != nullptr; }))
            << "the server does not listen";
    }

    void start_listener() {
        // The flag is set after the run has returned, so a test can wait for the server to end by
        // itself without blocking in join().
        listener = std::thread([this] {
            run_guarded(*server);
            finished = true;
        });
    }

    // After the join no cycle is running, so the log and the recorded calls are complete. It needs
    // a running listener, since join() on a thread that is not running throws.
    void stop() {
        server->request_stop();
        listener.join();
    }

    // Reads the file afresh at each call, which is what lets eventually() wait for a line.
    std::vector<std::string> log() const { return log_messages(dir() + "logs/kelp.log"); }

    bool logged(const std::string& message) const { return count_of(log(), message) > 0; }

    test::ScratchDirectory scratch;
    int port = 0;
    // Made before the server and shared with its subsystems, so it stays readable whatever happens
    // to the server.
    std::shared_ptr<SubsystemRecord> record = std::make_shared<SubsystemRecord>();
    std::unique_ptr<Server> server;
    std::thread listener;
    std::atomic<bool> finished{false};
};

TEST_F(ServerTest, ACycleOpensEverythingInOrderAndClosesItInOrder) {
    write_configuration("user = alice:secret\n");
    make_server();
    // No connection is made: the handlers would log their own lines.
    start_listener();
    const std::string binding = "DEBUG: Binding to 127.0.0.1:" + std::to_string(port);
    // Binding is the last step of opening, so when this line appears everything before it has been
    // logged.
    ASSERT_TRUE(eventually([&] { return logged(binding); }));
    stop();

    const std::string d = dir();
    const std::string data = d + "data/";
    std::vector<std::string> messages = log();
    // The banner is tested on its own; here only its place counts.
    auto banner = std::find(messages.begin(), messages.end(), "DEBUG: Version: 1.7.3");
    ASSERT_NE(banner, messages.end());
    // Checked before the erase, since erasing past the end would be undefined.
    ASSERT_GE(messages.end() - banner, 17);
    messages.erase(banner, banner + 17);
    // Closing runs against the order of opening: pools, block list, form cache, category cache,
    // traffic logger, crunch log, HTTP log. The watcher stops first and the handlers end before
    // the state is saved, so nothing changes the state meanwhile. A log that is disabled is closed
    // during opening too, which leaves none open from an earlier cycle.
    const std::vector<std::string> expected = {
        "INFO: Listener thread started",
        "DEBUG: call set_users alice:secret",
        "DEBUG: call reset_login_cache 3600",
        "DEBUG: call load_whitelist " + d + "whitelist.cfg",
        "DEBUG: HTTP log disabled",
        "DEBUG: call close_http_log",
        "DEBUG: Crunch log disabled",
        "DEBUG: call close_crunch_log",
        "DEBUG: Initializing traffic logger, directory " + data,
        "DEBUG: call init_traffic_logger " + data,
        "DEBUG: Loading proxy manager configuration from " + d + "proxies.cfg",
        "DEBUG: Loading proxy manager state from " + data + "proxies",
        "DEBUG: call load_proxy_manager " + d + "proxies.cfg " + data + "proxies",
        "DEBUG: Loading filter manager configuration from " + d + "filters.cfg",
        "DEBUG: call load_filters " + d + "filters.cfg",
        "DEBUG: Loading category cache from " + data + "categorycache",
        "DEBUG: call open_category_cache " + data + "categorycache",
        "DEBUG: Loading categories from " + d + "categories.cfg",
        "DEBUG: call load_categories " + d + "categories.cfg",
        "DEBUG: Loading form cache from " + data + "formcache",
        "DEBUG: call open_form_cache " + data + "formcache",
        "DEBUG: Loading block cache from " + data + "blockcache",
        "DEBUG: call open_block_list " + data + "blockcache",
        "DEBUG: Starting connection pool",
        "DEBUG: call start_connection_pools",
        "DEBUG: call load_state " + data,
        "DEBUG: call start_watcher",
        "DEBUG: Binding to 127.0.0.1:" + std::to_string(port),
        "INFO: Termination requested",
        "DEBUG: call stop_watcher",
        "DEBUG: Terminating handler threads",
        "DEBUG: call save_state " + data,
        "DEBUG: Stopping connection pool",
        "DEBUG: call clear_connection_pools",
        "DEBUG: call close_block_list",
        "DEBUG: Closing form cache",
        "DEBUG: call close_form_cache",
        "DEBUG: Closing category cache",
        "DEBUG: call close_category_cache",
        "DEBUG: Closing traffic logger",
        "DEBUG: call close_traffic_logger",
        "DEBUG: Closing crunch log",
        "DEBUG: call close_crunch_log",
        "DEBUG: Closing HTTP log",
        "DEBUG: call close_http_log",
        "INFO: Listener thread finished",
    };
    EXPECT_EQ(messages, expected);
    // Nothing in the test creates these two folders, so the server has to do it before it opens
    // files in them.
    EXPECT_TRUE(std::filesystem::is_directory(d + "logs"));
    EXPECT_TRUE(std::filesystem::is_directory(d + "data"));
}

TEST_F(ServerTest, ApplyingWritesTheProcessWideSettings) {
    write_configuration(
        "pseudo_domain = Kelp.Local\nclient_timeout = 1\ntunnel_ports = 563, 443\n"
        "max_threads = 7\nfiltering = false\nanonymize = true\nclient_ip_deny = 10.0.0.1\n"
        "http_root_dir = /srv/root\nreport_dir = /srv/templates\n");
    make_server();
    // This call also reads the configuration file, so it has to come before the settings are
    // applied.
    server->open_main_log();
    server->apply_settings();

    const ProcessObjects& s = process_objects();
    const ServerValues& v = s.values;
    EXPECT_EQ(s.listen_address, HostPort("127.0.0.1", port));
    // A configured address is used as it is; the folder icon's URL is then built on the same text.
    EXPECT_EQ(s.redirect_to_self, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(s.folder_icon_url, "http://127.0.0.1:" + std::to_string(port) + "/folder.gif");
    // The name was written as Kelp.Local and is stored in lower case.
    EXPECT_EQ(s.pseudo_domain, "kelp.local");
    EXPECT_EQ(s.http_root_dir, "/srv/root/");
    EXPECT_EQ(s.report_dir, "/srv/templates/");
    // The file asks for 1 second, which is raised to 5. The two timeouts after it are not in the
    // file and keep their defaults.
    EXPECT_EQ(v.client_timeout, 5);
    EXPECT_EQ(v.tunnel_timeout, 180);
    EXPECT_EQ(server_timeout(), 30);
    EXPECT_EQ(s.tunnel_ports.text(), "443,563");
    EXPECT_FALSE(s.client_list.allows(IpAddress(0x0a000001)));
    EXPECT_TRUE(s.admin_list.is_empty());
    EXPECT_FALSE(v.filtering);
    EXPECT_TRUE(v.forwarding);
    EXPECT_TRUE(v.anonymize);
    EXPECT_TRUE(v.accept_compressed);
    // Asked of the system again, because the addresses differ from machine to machine.
    std::vector<IpAddress> own;
    local_addresses(own);
    EXPECT_EQ(s.own_addresses, own);
    EXPECT_EQ(server->pool().max_threads(), 7);
}

TEST_F(ServerTest, TheConfiguredLoginCacheTimeoutReachesTheLoginCache) {
    write_configuration("login_cache_timeout = 120\n");
    // Uses the real subsystems in place of the recording ones, as the value has to arrive in the
    // real login cache.
    server = std::make_unique<Server>(dir() + "kelp.cfg", true, false, std::make_unique<StandardSubsystems>(),
                                      make_connection_task, scratch.path().string());
    server->open_main_log();
    server->apply_settings();
    EXPECT_EQ(login_cache().timeout(), 120);
    // The cache is shared by the whole process, so the 120 seconds must not stay behind for other
    // tests.
    login_cache().reset(LoginCache::kDefaultTimeout);
}

TEST_F(ServerTest, TheRedirectToSelfAddressOfEveryLocalAddressIsTheMachinesFirstAddress) {
    struct Case {
        std::string bind_to;
        std::string expected;
    };
    const std::string first = local_host_address().to_text();
    // An empty value and "*" listen on every address, so the machine's first address stands in for
    // them. A bare number is a port, and a missing port becomes 8080. A single address or a host
    // name is kept as written, without being resolved.
    const std::vector<Case> cases = {
        {"", first + ":8080"},
        {"*:8081", first + ":8081"},
        {"9090", first + ":9090"},
        {"127.0.0.2:8082", "127.0.0.2:8082"},
        {"proxy.example", "proxy.example:8080"},
    };
    make_server();
    for (const Case& c : cases) {
        write_file(dir() + "kelp.cfg", "bind_to = " + c.bind_to + "\n");
        // Reads the file just rewritten, so one server serves for all the cases.
        server->open_main_log();
        EXPECT_EQ(server->self_address(), c.expected) << c.bind_to;
    }
}

TEST_F(ServerTest, TheWatchersCallsSaveOnlyWhatChanged) {
    make_server();
    server->open_main_log();
    // Brings the process-wide switches in line with the configuration, so that the first
    // toggles_changed() has nothing to report.
    server->apply_settings();
    // Drops the calls made while applying. No lock is needed, as no listener thread runs in this
    // test.
    record->calls.clear();

    EXPECT_FALSE(server->toggles_changed());
    process_objects().values.forwarding = false;
    // The call both reports the difference and copies it into the configuration. That is why
    // forwarding is off there afterwards and a further call gives false.
    EXPECT_TRUE(server->toggles_changed());
    EXPECT_FALSE(server->configuration().forwarding());
    EXPECT_TRUE(server->configuration().filtering());
    EXPECT_FALSE(server->toggles_changed());

    EXPECT_FALSE(server->save_filters());
    EXPECT_FALSE(server->save_whitelist());
    // With nothing modified, neither the files nor the block list may be touched.
    EXPECT_TRUE(record->taken().empty());

    record->filters_modified = true;
    record->whitelist_modified = true;
    EXPECT_TRUE(server->save_filters());
    EXPECT_TRUE(server->save_whitelist());
    // Each save that really happens is followed by clearing the block list, once for the filters
    // and once for the whitelist.
    const std::vector<std::string> expected = {
        "save_filters " + dir() + "filters.cfg", "clear_block_list",
        "save_whitelist " + dir() + "whitelist.cfg", "clear_block_list"};
    EXPECT_EQ(record->taken(), expected);
    EXPECT_TRUE(logged("DEBUG: Saving " + dir() + "filters.cfg"));
    EXPECT_TRUE(logged("DEBUG: Saving " + dir() + "whitelist.cfg"));
}

TEST_F(ServerTest, TheClosingStepWritesAnEditTheWatcherHasNotWrittenYet) {
    make_server();
    start_listener();
    ASSERT_TRUE(eventually([&] { return logged("DEBUG: Binding to 127.0.0.1:" + std::to_string(port)); }));
    // Set after the opening steps. The recorded watcher does nothing, so a save in the list can
    // come only from the closing step.
    record->filters_modified = true;
    record->whitelist_modified = true;
    stop();
    const std::vector<std::string> calls = record->taken();
    // Not checked for end() here: a missing call would make this the end, and the comparison with
    // the save below would fail.
    const auto stopped = std::find(calls.begin(), calls.end(), "stop_watcher");
    const auto saved = std::find(calls.begin(), calls.end(), "save_filters " + dir() + "filters.cfg");
    const auto state = std::find(calls.begin(), calls.end(), "save_state " + dir() + "data/");
    ASSERT_NE(saved, calls.end());
    // The watcher has to be stopped first, or both could write the same file at once.
    EXPECT_LT(stopped, saved);
    EXPECT_LT(saved, state);
    // Searches only between the filter save and the state save; not finding it there gives the end
    // of that range.
    EXPECT_NE(std::find(saved, state, "save_whitelist " + dir() + "whitelist.cfg"), state);
}

// The timer thread calls the reload: it returns while the connections still run.
class ReloadCall : public Thread {
public:
    // Keeps references only, so the server and the counter have to outlive the call. The test
    // waits for the counter to change before it goes on.
    ReloadCall(Server& server, std::atomic<int>& busy_after) : server_(server), busy_after_(busy_after) {}
    void run() override {
        server_.reload();
        // The test starts the counter at -1 and waits for it to change. A 1 means that the held
        // request still had its worker when reload() returned; -2 stands for the case where
        // reload_requested() is true.
        busy_after_ = server_.reload_requested() ? -2 : server_.pool().busy_count();
    }

private:
    Server& server_;
    std::atomic<int>& busy_after_;
};

TEST_F(ServerTest, AReloadFromTheTimerEndsTheConnectionsAndServesTheNewConfiguration) {
    const std::string block_cache = dir() + "data/blockcache";
    // The file has to exist before the server first starts, so the folder is made here and not
    // left to the server.
    std::filesystem::create_directories(dir() + "data");
    write_file(block_cache, "old");
    make_server(true);
    start();
    EXPECT_FALSE(std::filesystem::exists(block_cache)) << "a reset start deletes the block cache";
    // Written again during the first cycle. If the reload repeated the reset, this content would
    // be lost.
    write_file(block_cache, "kept");

    SilentOrigin origin;
    auto held = held_request(port, origin);
    ASSERT_NE(held, nullptr);
    // Waits until a worker really has the request; otherwise the reload could come while no
    // connection is being served.
    ASSERT_TRUE(eventually([&] { return server->pool().busy_count() == 1; }));

    // A different port tells the cycles apart: an answer on it proves that the new configuration
    // is in force.
    const int second_port = test::free_loopback_port();
    write_configuration("http_log = true\ncrunch_log = true\n", second_port);
    std::atomic<int> busy_after{-1};
    TimerService::instance().schedule(new ReloadCall(*server, busy_after), 0, false);
    ASSERT_TRUE(eventually([&] { return busy_after != -1; }));
    EXPECT_EQ(busy_after, 1) << "the timer thread neither waited for the workers nor reloaded";

    EXPECT_TRUE(closed_by_server(*held));
    ASSERT_TRUE(eventually([&] { return connect_to(second_port) != nullptr; }));
    stop();

    EXPECT_EQ(read_file(block_cache), "kept") << "only the first cycle after a reset deletes it";
    const std::vector<std::string> messages = log();
    // The reload starts a new cycle on the same listener thread, so its start and finish lines
    // appear once while each port has a binding line of its own.
    EXPECT_EQ(count_of(messages, "INFO: Listener thread started"), 1);
    EXPECT_EQ(count_of(messages, "INFO: Deleting " + block_cache), 1);
    EXPECT_EQ(count_of(messages, "DEBUG: Binding to 127.0.0.1:" + std::to_string(port)), 1);
    EXPECT_EQ(count_of(messages, "DEBUG: Binding to 127.0.0.1:" + std::to_string(second_port)), 1);
    EXPECT_EQ(count_of(messages, "DEBUG: HTTP log enabled, file name: " + dir() + "logs/http.log"), 1);
    EXPECT_EQ(count_of(messages, "DEBUG: Crunch log enabled, file name: " + dir() + "logs/crunch.log"), 1);
    EXPECT_EQ(count_of(messages, "INFO: Listener thread finished"), 1);

    // Between the cycles: everything closed, then the recent blocks and categories dropped.
    const std::vector<std::string> calls = record->taken();
    // No edit was saved in this test, so the first clear_block_list belongs to the reload and
    // marks the border between the cycles.
    auto reload_at = std::find(calls.begin(), calls.end(), "clear_block_list");
    ASSERT_NE(reload_at, calls.end());
    ASSERT_GE(reload_at - calls.begin(), 1);
    // The last step of closing, so nothing of the old cycle is still open when the caches are
    // cleared.
    EXPECT_EQ(*(reload_at - 1), "close_http_log");
    // Makes sure that both entries read below exist. The second, set_users, is the first step of
    // the new cycle.
    ASSERT_LT(reload_at + 2, calls.end());
    EXPECT_EQ(*(reload_at + 1), "clear_category_cache");
    EXPECT_EQ(*(reload_at + 2), "set_users");
    EXPECT_NE(std::find(reload_at, calls.end(), "open_http_log " + dir() + "logs/http.log"), calls.end());
    auto reloading = std::find(messages.begin(), messages.end(), "INFO: Reloading server configuration");
    ASSERT_NE(reloading, messages.end());
    EXPECT_EQ(*(reloading + 1), "DEBUG: call clear_block_list");
}

TEST_F(ServerTest, AStopWhileAReloadIsPendingEndsTheServerWithoutAnotherCycle) {
    make_server();
    start();
    SilentOrigin origin;
    auto held = held_request(port, origin);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(eventually([&] { return server->pool().busy_count() == 1; }));

    // Called from the test's own thread while a worker is busy with the held request.
    EXPECT_TRUE(server->reload());
    EXPECT_TRUE(server->reload()) << "a second request while one is pending changes nothing";
    stop();

    EXPECT_TRUE(closed_by_server(*held));
    const std::vector<std::string> messages = log();
    // The stop wins over the pending reload: neither the reload line nor a second binding appears.
    EXPECT_EQ(count_of(messages, "INFO: Reloading server configuration"), 0);
    EXPECT_EQ(count_of(messages, "DEBUG: Binding to 127.0.0.1:" + std::to_string(port)), 1);
    EXPECT_EQ(messages.back(), "INFO: Listener thread finished");
    // The listening socket is closed as well, so the system refuses the connection.
    EXPECT_EQ(connect_to(port), nullptr);
}

TEST_F(ServerTest, ABindFailureOnTheFirstCycleEndsTheServer) {
    ServerSocket occupant;
    // Takes the port before the server can, and holds it to the end of the test.
    ASSERT_TRUE(occupant.listen(HostPort("127.0.0.1", port)));
    make_server();
    // Runs on the test's own thread, since a failed bind ends the run by itself. The listener
    // thread is never started, so TearDown() has nothing to join.
    run_guarded(*server);

    // The system's text is built from the error number, so the test does not depend on its
    // wording.
    const std::string error = "Failed to bind to 127.0.0.1:" + std::to_string(port) + ": " +
                              socket_error_text(EADDRINUSE);
    EXPECT_TRUE(server->start_failed());
    EXPECT_EQ(server->start_error(), error);
    const std::vector<std::string> messages = log();
    auto failed = std::find(messages.begin(), messages.end(), "ERROR: " + error);
    ASSERT_NE(failed, messages.end());
    EXPECT_EQ(*(failed - 1), "DEBUG: Binding to 127.0.0.1:" + std::to_string(port));
    // Everything opened is closed again.
    EXPECT_EQ(*(failed + 1), "DEBUG: call stop_watcher");
    EXPECT_EQ(messages.back(), "INFO: Listener thread finished");
}

TEST_F(ServerTest, AnOverloadedPoolClosesNewConnectionsAtOnce) {
    // Five workers whose requests wait on an origin that never answers; the queue of
    // whole requests behind them passes 5 * 3 / 2 + 20 = 27.
    write_configuration("max_threads = 5\nclient_timeout = 300\n");
    make_server();
    start();
    SilentOrigin origin;
    std::vector<std::unique_ptr<SocketStream>> clients;
    // Five requests take the workers and 28 wait, one more than the limit of 27; the division of
    // 15 by 2 is in whole numbers and gives 7.
    for (int i = 0; i < 5 + 28; ++i) {
        auto client = held_request(port, origin);
        ASSERT_NE(client, nullptr) << i;
        // Keeps each connection open. If one were dropped, its place would become free and the
        // counts would not be reached.
        clients.push_back(std::move(client));
    }
    ASSERT_TRUE(eventually([&] { return server->pool().queued_count() == 28; }))
        << server->pool().queued_count();
    // The requests of connections already taken wait their turn; once the oldest has waited
    // a second, a new connection is refused.
    ASSERT_TRUE(eventually([&] { return server->pool().check_overload(std::chrono::milliseconds(1000)); }));
    // Connecting still works, because the system completes the connection before the server sees
    // it. The refusal shows only as a close right after.
    auto refused = connect_to(port);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(closed_by_server(*refused));
    ASSERT_TRUE(eventually([&] { return logged("ERROR: Overloaded; consider increasing max_threads"); }));
    // The refusal leaves those already taken alone: the same five are served and the same 28 wait.
    EXPECT_EQ(server->pool().busy_count(), 5);
    EXPECT_EQ(server->pool().queued_count(), 28u);
    stop();
    EXPECT_TRUE(closed_by_server(*clients.front())) << "the stop ends the connections being served";
    EXPECT_TRUE(closed_by_server(*clients.back())) << "and those waiting for a worker";
}

// The descriptor of the socket listening on the port; -1 when there is none.
int listening_descriptor(int port) {
    // The server runs in this very process, so its socket is among the descriptors tried here.
    // Numbers that are not open, or are not sockets, fail the first call and are passed over.
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The listening state has to be asked too, because an accepted connection has the same
        // local port. The port is stored in network byte order and is converted before comparing.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            ntohs(local.sin_port) == port)
            return fd;
    }
    return -1;
}

TEST_F(ServerTest, ThirtyOneAcceptFailuresInARowEndTheServer) {
    make_server();
    start();
    // A listening socket shut down by nobody who asked for a stop or a reload: every accept
    // fails at once.
    const int descriptor = listening_descriptor(port);
    ASSERT_GE(descriptor, 0);
    // Acts on the socket behind the server's back, leaving the descriptor open. The server has no
    // request to stop, so it can only take the failing accepts as errors.
    ASSERT_EQ(::shutdown(descriptor, SHUT_RD), 0);
    ASSERT_TRUE(eventually([&] { return finished.load(); })) << "the server went on after its accept failures";

    // Joined directly and not through stop(), which would request a stop and hide whether the
    // server ended by itself.
    listener.join();
    std::vector<std::string> messages = log();
    // A worker may still log the connection that showed the port listening; only the
    // listener's own lines are in order.
    std::erase_if(messages, [](const std::string& m) { return m.rfind("INFO: Connect from ", 0) == 0; });
    const auto warnings = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("WARNING: Accept failed: ", 0) == 0;
    });
    // A run of failures would otherwise fill the log with the same line.
    EXPECT_EQ(warnings, 1) << "only the first failure of a run is logged";
    auto panic = std::find(messages.begin(), messages.end(), "ERROR: Panic: too many accept failures");
    ASSERT_NE(panic, messages.end());
    // Even this end goes through the normal closing steps.
    EXPECT_EQ(*(panic + 1), "DEBUG: call stop_watcher");
    EXPECT_EQ(messages.back(), "INFO: Listener thread finished");
    // The port was bound and served, so this does not count as a failed start.
    EXPECT_FALSE(server->start_failed());
}

}  // namespace
}  // namespace kelp
