// A bad configuration is never silent: what the built proxy reads before its log is open
// reaches the log and the console; a configuration or switches file it cannot take ends
// the start with a message and exit 1, or, on a later cycle, leaves the last good
// settings in force with an ERROR; a log folder that cannot be made or written is
// reported on standard error while the proxy goes on serving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/net/socket_stream.h"
#include "support/curl_client.h"
#include "support/free_port.h"
#include "support/http_origin.h"
#include "support/kelp_instance.h"
#include "support/loopback_servers.h"
#include "support/proxy_test.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/spawned_program.h"

namespace kelp {
namespace {

bool accepts(int port) {
    SocketStream probe;
    return probe.connect(HostPort("127.0.0.1", port), 500);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The proxy on its own settings file in a scratch folder, run on the console with its
// console lines going to a file. In the settings, "@DIR@" stands for the scratch folder
// (with its '/') and "@PORT@" for the listening port.
class OwnProxy {
public:
    OwnProxy() : port_(test::free_loopback_port()) { config_ = dir() + "kelp.cfg"; }
    ~OwnProxy() { stop(); }

    // Writes the settings after those that keep every folder in the scratch folder, then
    // starts the program.
    void start(const std::string& settings) {
        write_settings(port_, settings);
        program_ = std::make_unique<test::SpawnedProgram>(
            "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" -d -c \"$1\" >\"$2\"", test::kelp_binary(),
                                                config_, dir() + "console.txt"});
    }
    void write_settings(int port, std::string settings) const {
        settings = "bind_to = 127.0.0.1:@PORT@\nconfig_dir = @DIR@\nlog_dir = @DIR@logs\ndata_dir = @DIR@data\n"
                   "report_dir = @DIR@templates\nhttp_root_dir = @DIR@httproot\n" + settings;
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@DIR@", dir()},
                                          std::pair<std::string, std::string>{"@PORT@", std::to_string(port)}}) {
            for (std::size_t at = settings.find(mark); at != std::string::npos; at = settings.find(mark))
                settings.replace(at, mark.size(), value);
        }
        test::write_file(config_, settings);
    }

    std::string dir() const { return scratch_.path().string() + "/"; }
    const std::string& config() const { return config_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    bool listening(int port) const { return test::wait_until([&] { return accepts(port); }, 10000); }
    int stop() {
        if (!program_) return -1;
        program_->send(SIGTERM);
        const int status = program_->wait();
        errors_ = program_->err();
        program_.reset();
        return status;
    }
    const std::string& errors() const { return errors_; }
    std::string console() const { return test::read_file(dir() + "console.txt"); }

private:
    test::ScratchDirectory scratch_;
    int port_;
    std::string config_;
    std::unique_ptr<test::SpawnedProgram> program_;
    std::string errors_;
};

TEST(ConfigurationFaults, LinesReadBeforeTheLogIsOpenReachTheLogAndTheConsole) {
    OwnProxy proxy;
    // The later bind_to puts the listening address back after the bad one.
    proxy.start("bind_to = 80x\nclient_ip_alow = 127.0.0.1\nbind_to = 127.0.0.1:@PORT@\n");
    ASSERT_TRUE(proxy.listening(proxy.port())) << proxy.console();
    for (const std::string line : {"ERROR: Incorrect bind_to value: 80x", "ERROR: Unknown parameter: client_ip_alow"}) {
        const std::string log = test::read_file(proxy.dir() + "logs/kelp.log");
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- kelp.log:\n" << log;
        EXPECT_TRUE(test::wait_until([&] { return proxy.console().find(line) != std::string::npos; }))
            << line << "\n--- console:\n" << proxy.console();
    }
    EXPECT_EQ(proxy.stop(), 0) << proxy.errors();
}

// Files that are no settings file: a FIFO (whose opening would wait for a writer), one
// too large to hold, one with NUL bytes; the main file and the switches file alike.
TEST(ConfigurationFaults, AFileThatIsNoSettingsFileEndsTheStart) {
    struct Case {
        const char* name;
        bool switches;  // the file is "toggle.cfg", beside a good main file
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", false, "it is not a regular file"},
        {"switches FIFO", true, "it is not a regular file"},
        {"larger than 1 MiB", false, "it is larger than 1048576 bytes"},
        {"NUL bytes", false, "it holds NUL bytes"},
        {"switches with NUL bytes", true, "it holds NUL bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDirectory scratch;
        const std::string dir = scratch.path().string() + "/";
        const std::string main = dir + "kelp.cfg";
        const std::string bad = c.switches ? dir + "toggle.cfg" : main;
        const int port = test::free_loopback_port();
        const std::string good = "bind_to = 127.0.0.1:" + std::to_string(port) + "\nlog_dir = " + dir +
                                 "logs\ndata_dir = " + dir + "data\n";
        if (c.switches) test::write_file(main, good);
        if (std::string(c.reason).find("regular") != std::string::npos) {
            ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0);
        } else if (std::string(c.reason).find("NUL") != std::string::npos) {
            test::write_file(bad, good + std::string("filtering = true\0\n", 18));
        } else {
            std::string large = good;
            while (large.size() <= (1u << 20)) large += "# a comment line that fills the file up\n";
            test::write_file(bad, large);
        }
        const test::ProgramResult run = test::run_program(test::kelp_binary(), {"-d", "-c", main}, dir, "", 20000);
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_NE(run.err.find("Cannot read configuration file " + bad + ": " + c.reason), std::string::npos)
            << run.err;
        EXPECT_FALSE(accepts(port)) << "the proxy serves on a configuration it could not read";
    }
}

// A device that never ends: nothing of it is read.
TEST(ConfigurationFaults, ADeviceIsNoSettingsFile) {
    test::ScratchDirectory scratch;
    const test::ProgramResult run =
        test::run_program(test::kelp_binary(), {"-d", "-c", "/dev/zero"}, scratch.path().string(), "", 20000);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("Cannot read configuration file /dev/zero: it is not a regular file"), std::string::npos)
        << run.err;
}

// A reload that finds the file spoiled keeps the settings it had, says so, and serves on.
TEST(ConfigurationFaults, ALaterCycleKeepsTheLastGoodSettings) {
    OwnProxy proxy;
    proxy.start("");
    ASSERT_TRUE(proxy.listening(proxy.port()));
    const std::string good = test::read_file(proxy.config());
    const int other = test::free_loopback_port();
    test::write_file(proxy.config(), std::string("bind_to = 127.0.0.1:") + std::to_string(other) +
                                         std::string("\n\0\n", 3) + good.substr(good.find('\n') + 1));
    const std::string error = "ERROR: Cannot read configuration file " + proxy.config() +
                              ": it holds NUL bytes; the previous settings stay in force";
    const std::string log = proxy.dir() + "logs/kelp.log";
    EXPECT_TRUE(test::wait_until([&] { return test::read_file(log).find(error) != std::string::npos; }, 20000))
        << test::read_file(log);

    test::HttpOrigin origin(test::always(test::reply_with("still served")));
    ASSERT_TRUE(proxy.listening(proxy.port())) << "not on the address of the last good settings";
    const test::CurlResult got = test::run_curl({"-x", proxy.address(), origin.url("/")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.body, "still served");
    EXPECT_FALSE(accepts(other));
    EXPECT_EQ(proxy.stop(), 0) << proxy.errors();
}

// The log folder's parents are made; a log folder that cannot be made is reported on
// standard error at the start and at each cycle that cannot open the log, and the proxy
// serves all the same.
TEST(ConfigurationFaults, ALogFolderThatCannotBeMadeIsReported) {
    {
        OwnProxy proxy;
        proxy.start("log_dir = @DIR@a/b/c/logs\ndata_dir = @DIR@a/b/c/data\n");
        ASSERT_TRUE(proxy.listening(proxy.port()));
        EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(proxy.dir() + "a/b/c/logs/kelp.log"); }));
        EXPECT_TRUE(std::filesystem::is_directory(proxy.dir() + "a/b/c/data"));
        EXPECT_EQ(proxy.stop(), 0) << proxy.errors();
    }

    OwnProxy proxy;
    // A file where a folder would have to be.
    test::write_file(proxy.dir() + "file", "not a folder");
    proxy.start("log_dir = @DIR@file/logs\n");
    ASSERT_TRUE(proxy.listening(proxy.port()));
    test::HttpOrigin origin(test::always(test::reply_with("served without a log")));
    const test::CurlResult got = test::run_curl({"-x", proxy.address(), origin.url("/")});
    EXPECT_EQ(got.exit_code, 0) << got.errors;
    EXPECT_EQ(got.body, "served without a log");

    // A reload onto another port: the second cycle cannot open the log either.
    const int second = test::free_loopback_port();
    proxy.write_settings(second, "log_dir = @DIR@file/logs\n");
    EXPECT_TRUE(proxy.listening(second));
    EXPECT_EQ(proxy.stop(), 0) << proxy.errors();
    EXPECT_EQ(count_of(proxy.errors(), "Cannot open log file " + proxy.dir() + "file/logs/kelp.log: Not a directory"),
              2u)
        << proxy.errors();
}

}  // namespace
}  // namespace kelp
