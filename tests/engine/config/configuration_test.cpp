// The main configuration and the switches file, read from real files in a fresh folder
// that stands for the program's directory.
#include "engine/config/configuration.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::LogCapture;
using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// A program directory with its kelp.cfg (and toggle.cfg when given).
class ConfigurationFiles {
public:
    // The closing "/" matters: settings_of cuts exactly this prefix from a path and puts "P/" in
    // its place.
    std::string program_directory() const { return scratch_.path().string() + "/"; }
    std::string main_path() const { return scratch_.file("kelp.cfg"); }
    std::string toggle_path() const { return scratch_.file("toggle.cfg"); }
    const ScratchDirectory& scratch() const { return scratch_; }

    // nullptr leaves a file as it is, absent or with its earlier content, while "" creates an
    // empty file. A second call replaces the whole content and does not append.
    void write(const char* main, const char* toggles = nullptr) const {
        if (main) write_file(main_path(), main);
        if (toggles) write_file(toggle_path(), toggles);
    }

private:
    ScratchDirectory scratch_;
};

// Every setting as text; paths below the program directory start with "P/".
std::map<std::string, std::string> settings_of(const Configuration& c, const std::string& program) {
    // rfind with position 0 matches only at the start, so this is a prefix test. A log directory
    // below the scratch folder becomes "P/logs/", while "/var/log/kelp/" is returned unchanged.
    // The expected values can therefore be constants although the folder differs from run to run.
    auto path = [&](const std::string& p) {
        return p.rfind(program, 0) == 0 ? "P/" + p.substr(program.size()) : p;
    };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    std::string users;
    // Users are joined in the order they are held, with "|" between them: "Alice:pw:a" and "bob"
    // give "Alice:pw:a|bob", and no users give an empty text.
    for (const auto& user : c.users()) users += (users.empty() ? "" : "|") + user;
    return {
        {"bind_to", c.listen_address().to_string()},
        {"filtering", flag(c.filtering())},
        {"forwarding", flag(c.forwarding())},
        {"anonymize", flag(c.anonymize())},
        {"accept_compressed", flag(c.accept_compressed())},
        {"log", flag(c.log_enabled())},
        {"http_log", flag(c.http_log())},
        {"crunch_log", flag(c.crunch_log())},
        {"client_timeout", std::to_string(c.client_timeout())},
        {"tunnel_timeout", std::to_string(c.tunnel_timeout())},
        {"server_timeout", std::to_string(c.server_timeout())},
        {"max_threads", std::to_string(c.max_threads())},
        {"login_cache_timeout", std::to_string(c.login_cache_timeout())},
        {"pseudo_domain", c.pseudo_domain()},
        {"tunnel_ports", c.tunnel_ports().text()},
        {"user", users},
        {"log_dir", path(c.log_dir())},
        {"data_dir", path(c.data_dir())},
        {"config_dir", path(c.config_dir())},
        {"report_dir", path(c.report_dir())},
        {"http_root_dir", path(c.http_root_dir())},
        {"filter_file", path(c.filter_file())},
        {"proxy_file", path(c.proxy_file())},
        {"whitelist_file", path(c.whitelist_file())},
        {"category_file", path(c.category_file())},
        {"block_cache", path(c.block_cache_path())},
        {"category_cache", path(c.category_cache_path())},
    };
}

// What settings_of returns when no file sets anything. Whole maps are compared, so the keys here
// and there must be the same: a setting added to one has to be added to the other, or every
// comparison with these defaults fails.
const std::map<std::string, std::string> kDefaults = {
    {"bind_to", "*:8080"},
    {"filtering", "true"},
    {"forwarding", "true"},
    {"anonymize", "false"},
    {"accept_compressed", "true"},
    {"log", "true"},
    {"http_log", "false"},
    {"crunch_log", "false"},
    {"client_timeout", "10"},
    {"tunnel_timeout", "180"},
    {"server_timeout", "30"},
    {"max_threads", "25"},
    {"login_cache_timeout", "3600"},
    {"pseudo_domain", ""},
    {"tunnel_ports", ""},
    {"user", ""},
    {"log_dir", "P/logs/"},
    {"data_dir", "P/data/"},
    {"config_dir", "P/"},
    {"report_dir", "P/templates/"},
    {"http_root_dir", "P/httproot/"},
    {"filter_file", "P/filters.cfg"},
    {"proxy_file", "P/proxies.cfg"},
    {"whitelist_file", "P/whitelist.cfg"},
    {"category_file", "P/categories.cfg"},
    {"block_cache", "P/data/blockcache"},
    {"category_cache", "P/data/categorycache"},
};

// The text of every ERROR line, in order.
std::vector<std::string> errors_in(const std::vector<std::string>& lines) {
    std::vector<std::string> errors;
    for (const auto& line : lines) {
        // The level is searched for within the line because other text may stand before it. The 7
        // below is the length of "ERROR: ", so only the message is kept.
        const std::size_t at = line.find("ERROR: ");
        if (at != std::string::npos) errors.push_back(line.substr(at + 7));
    }
    return errors;
}

// A case names only what differs from kDefaults; all the other settings are still expected to have
// their default. The errors must agree in number, order and text, so an empty list means that
// nothing may be logged as an error.
struct FileCase {
    const char* title;
    const char* main;     // nullptr: no kelp.cfg
    const char* toggles;  // nullptr: no toggle.cfg
    std::map<std::string, std::string> differences;  // from the defaults
    std::vector<std::string> errors;
};

// Later lines act on what earlier ones set. In the config_dir case filter_file is read first and
// lands in "P/", proxy_file follows "config_dir = conf" and lands in "P/conf/", and category_file
// comes after "/etc/kelp" and lands there. A path is settled when its line is read and does not
// move with a later config_dir.
TEST(Configuration, ReadsTheTableOfFiles) {
    // Numbers are read by their prefix and then forced into the range of their key. 0x3C is
    // 3*16+12 = 60, 0X1e is 16+14 = 30, and 017 is octal, 8+7 = 15. Out of range, 1 becomes the
    // lower limit 5 for client_timeout and 1000 the upper limit 100 for max_threads, without an
    // error.
    const FileCase cases[] = {
        {"no file at all", nullptr, nullptr, {}, {}},
        {"an empty file", "", "", {}, {}},
        {"comments and lines without '='",
         "# client_timeout = 20\n; client_timeout = 30\n\n   \nclient_timeout 40\n  CLIENT_Timeout =  50  \n",
         nullptr,
         {{"client_timeout", "50"}},
         {}},
        {"clamping to each range",
         "client_timeout = 1\nmax_threads = 1000\nserver_timeout = 121\ntunnel_timeout = 99999\n"
         "login_cache_timeout = -5\n",
         nullptr,
         {{"client_timeout", "5"}, {"max_threads", "100"}, {"server_timeout", "120"},
          {"tunnel_timeout", "18000"}, {"login_cache_timeout", "0"}},
         {}},
        {"hexadecimal and octal",
         "tunnel_timeout = 0x3C\nmax_threads = 0X1e\nclient_timeout = 017\nlogin_cache_timeout = 43200\n",
         nullptr,
         {{"tunnel_timeout", "60"}, {"max_threads", "30"}, {"client_timeout", "15"},
          {"login_cache_timeout", "43200"}},
         {}},
        {"an empty value keeps the previous value of the same key",
         "client_timeout = 20\nclient_timeout =\nanonymize = yes\nanonymize =\nlog_dir = /var/log/kelp\n"
         "log_dir =\nfilter_file =\nhttp_log = maybe\n",
         nullptr,
         {{"client_timeout", "20"}, {"anonymize", "true"}, {"log_dir", "/var/log/kelp/"}},
         {}},
        {"lenient booleans",
         "anonymize = YES\naccept_compressed = off\nlog = 0\nhttp_log = t\ncrunch_log = On\nforwarding = N\n",
         nullptr,
         {{"anonymize", "true"}, {"accept_compressed", "false"}, {"log", "false"}, {"http_log", "true"},
          {"crunch_log", "true"}, {"forwarding", "false"}},
         {}},
        {"toggle.cfg is read after kelp.cfg; other keys in it are ignored",
         "filtering = false\nforwarding = false\n",
         "filtering = true\nmax_threads = 99\nmystery = 1\n",
         {{"forwarding", "false"}},
         {}},
        {"unknown keys are logged lower-cased and skipped",
         "Mystery_Key = 1\nclient_timeout = 7\nbindto = 3128\n",
         nullptr,
         {{"client_timeout", "7"}},
         {"Unknown parameter: mystery_key", "Unknown parameter: bindto"}},
        {"directories against the program directory",
         "log_dir = /var/log/kelp\ndata_dir = state\nreport_dir = pages/reports/\nhttp_root_dir = www\\\n",
         nullptr,
         {{"log_dir", "/var/log/kelp/"}, {"data_dir", "P/state/"}, {"report_dir", "P/pages/reports/"},
          {"http_root_dir", "P/www\\"}, {"block_cache", "P/state/blockcache"},
          {"category_cache", "P/state/categorycache"}},
         {}},
        {"files against the config_dir in force when they are read",
         "filter_file = early.cfg\nconfig_dir = conf\nproxy_file = late.cfg\nwhitelist_file = /etc/kelp/w.cfg\n"
         "config_dir = /etc/kelp\ncategory_file = sub/c.cfg\n",
         nullptr,
         {{"config_dir", "/etc/kelp/"}, {"filter_file", "P/early.cfg"}, {"proxy_file", "P/conf/late.cfg"},
          {"whitelist_file", "/etc/kelp/w.cfg"}, {"category_file", "/etc/kelp/sub/c.cfg"}},
         {}},
        {"a config_dir leaves the default files where they were",
         "config_dir = conf\n",
         nullptr,
         {{"config_dir", "P/conf/"}},
         {}},
        {"lists, users and texts",
         "tunnel_ports = 443;563\ntunnel_port = 22\ntunnel_ports = 443,bogus\nuser = Alice:pw:a\nuser =\n"
         "user = bob\npseudo_domain = Proxy.Example\n",
         nullptr,
         {{"tunnel_ports", "22,443,563"}, {"user", "Alice:pw:a|bob"}, {"pseudo_domain", "proxy.example"}},
         {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.title);
        ConfigurationFiles files;
        files.write(c.main, c.toggles);
        // Capturing starts before the configuration is built and loaded, so errors from both steps
        // are caught.
        LogCapture capture;
        Configuration configuration(nullptr, files.program_directory());
        configuration.load(files.main_path());

        auto expected = kDefaults;
        // Assignment by key replaces a default; a key misspelt in a case would be added instead
        // and make the comparison fail.
        for (const auto& [key, value] : c.differences) expected[key] = value;
        // Comparing the whole map also catches side effects: "data_dir = state" has to move both
        // cache paths to "P/state/". List keys add up instead of replacing each other, so the
        // ports 443;563, then 22, then 443,bogus end as "22,443,563", with the repeat and the
        // unreadable part dropped.
        EXPECT_EQ(settings_of(configuration, files.program_directory()), expected);
        EXPECT_EQ(errors_in(capture.lines()), c.errors);
        EXPECT_EQ(configuration.configuration_path(), files.main_path());
        EXPECT_EQ(configuration.toggle_path(), files.toggle_path());
    }
}

TEST(Configuration, LogsTheFilesItLoads) {
    ConfigurationFiles files;
    files.write("");
    LogCapture capture;
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    const auto lines = capture.lines();
    // Only kelp.cfg was written, yet two lines are expected: the switches file is announced even
    // when it is absent, and after the main file, which is the order that lets its values win.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(test::ends_with(lines[0], "DEBUG: Loading main configuration from " + files.main_path()));
    EXPECT_TRUE(
        test::ends_with(lines[1], "DEBUG: Loading modifiable configuration from " + files.toggle_path()));
}

// The value is the text after "bind_to = ", the address is what results from it, and incorrect
// tells whether an error is logged as well.
struct BindCase {
    const char* value;
    const char* address;
    bool incorrect;
};

TEST(Configuration, ReadsEveryBindToForm) {
    const BindCase cases[] = {
        {"", "*:8080", false},
        {"3128", "*:3128", false},
        {"127.0.0.1", "127.0.0.1:8080", false},
        {"127.0.0.1:3128", "127.0.0.1:3128", false},
        {"proxy.example", "proxy.example:8080", false},
        {"localhost:0", "localhost:8080", false},
        {"localhost:", "localhost:8080", false},
        {"localhost:abc", "localhost:8080", false},
        {"*:3128", "*:3128", false},
        {":3128", "*:3128", false},
        {"0", "*:8080", false},
        {"3128x", "*:8080", true},
        {"03128", "*:8080", true},
        {"99999999999", "*:8080", true},
        {"65536", "*:8080", true},
        {"127.0.0.1:65536", "127.0.0.1:8080", true},
        {"127.0.0.1:-1", "127.0.0.1:8080", true},
    };
    for (const BindCase& c : cases) {
        ConfigurationFiles files;
        // The joined text is a temporary that lives until the call ends, which is long enough
        // because write only reads it.
        files.write((std::string("bind_to = ") + c.value + "\n").c_str());
        LogCapture capture;
        Configuration configuration(nullptr, files.program_directory());
        configuration.load(files.main_path());
        EXPECT_EQ(configuration.listen_address().to_string(), c.address) << c.value;
        // The error repeats the whole value as it was written, not just the part that could not be
        // used.
        const std::vector<std::string> expected_errors =
            c.incorrect ? std::vector<std::string>{std::string("Incorrect bind_to value: ") + c.value}
                        : std::vector<std::string>{};
        EXPECT_EQ(errors_in(capture.lines()), expected_errors) << c.value;
    }
}

TEST(Configuration, AddressListsFollowTheirKeys) {
    ConfigurationFiles files;
    files.write(
        "client_ip_deny = 10.0.0.0/8\nclient_ip_allow = *\n"
        "admin_ip_allow = 127.0.0.1\nadmin_ip_deny = 127.0.0.0/8\n");
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    EXPECT_FALSE(configuration.client_list().allows("10.1.2.3"));
    EXPECT_TRUE(configuration.client_list().allows("192.168.0.1"));
    EXPECT_TRUE(configuration.admin_list().allows("127.0.0.1"));
    EXPECT_FALSE(configuration.admin_list().allows("127.0.0.2"));
    // An address that fits neither entry of this list is refused.
    EXPECT_FALSE(configuration.admin_list().allows("192.168.0.1"));
}

TEST(Configuration, ReloadStartsFromTheDefaults) {
    ConfigurationFiles files;
    files.write(
        "user = alice\ntunnel_ports = 443\nclient_ip_deny = 10.0.0.0/8\nadmin_ip_allow = 127.0.0.1\n"
        "max_threads = 50\nbind_to = 3128\npseudo_domain = kelp\n");
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    // These asserts prove that the first file took effect; without them the checks after the
    // second load could pass on settings that were never read.
    ASSERT_EQ(configuration.users().size(), 1u);
    ASSERT_TRUE(configuration.tunnel_ports().contains(443));
    ASSERT_FALSE(configuration.client_list().allows("10.0.0.1"));
    ASSERT_FALSE(configuration.admin_list().allows("10.0.0.1"));

    files.write("user = bob\n");
    // The same object loads again. Keys that collect values would show a missing reset most
    // clearly: the users would read "alice|bob" and port 443 would still be open.
    configuration.load(files.main_path());
    auto expected = kDefaults;
    expected["user"] = "bob";
    EXPECT_EQ(settings_of(configuration, files.program_directory()), expected);
    // settings_of does not cover the two address lists, so they are checked on their own.
    EXPECT_TRUE(configuration.client_list().is_empty());
    EXPECT_TRUE(configuration.admin_list().is_empty());
}

TEST(Configuration, SavesTheSwitchesThroughAFreshFile) {
    ConfigurationFiles files;
    files.write("filtering = false\n", "forwarding = true\n");
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    // Both switches are turned to the opposite of what was loaded, so the saved file cannot be
    // right by chance.
    configuration.set_toggles({.filtering = true, .forwarding = false});

    LogCapture capture;
    ASSERT_TRUE(configuration.save_toggles());
    EXPECT_EQ(read_file(files.toggle_path()), "filtering = true\r\nforwarding = false\r\n");
    // The two entries are kelp.cfg and toggle.cfg; a temporary file that was not moved into place
    // would make a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.scratch().path()),
                            std::filesystem::directory_iterator()),
              2) << "no fresh file is left behind";
    // Capturing began after the load, so the one line comes from the save alone.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(test::ends_with(capture.lines()[0],
                                "DEBUG: Saving modifiable configuration to " + files.toggle_path()));
    // The save also records the new stamp of its file; otherwise the next check for outside edits
    // would find the program's own write.
    EXPECT_EQ(configuration.recorded_stamp(WatchedFile::toggles), file_stamp(files.toggle_path()));
    EXPECT_TRUE(configuration.recorded_stamp(WatchedFile::toggles).exists);

    // Read back, the saved switches win over kelp.cfg.
    configuration.load(files.main_path());
    // kelp.cfg still says "filtering = false", so the true can only come from the saved switches,
    // which are read after it.
    EXPECT_TRUE(configuration.filtering());
    EXPECT_FALSE(configuration.forwarding());
}

TEST(Configuration, AFailedSaveIsLoggedAndLeavesNoFile) {
    ConfigurationFiles files;
    Configuration configuration(nullptr, files.program_directory());
    // The folder "absent" is never created. The switches file belongs beside the main file, so the
    // save below has nowhere to write.
    configuration.load(files.scratch().file("absent/kelp.cfg"));
    LogCapture capture;
    EXPECT_FALSE(configuration.save_toggles());
    // Exactly one error is expected, and it names the switches file itself, not a temporary one.
    EXPECT_EQ(errors_in(capture.lines()),
              std::vector<std::string>{"Error writing to " + configuration.toggle_path()});
    EXPECT_FALSE(file_exists(configuration.toggle_path()));
}

TEST(Configuration, RecordsTheTimesOfTheWatchedFiles) {
    ConfigurationFiles files;
    // Mixes the ways in which a path is found: a relative whitelist, an absolute category file in
    // a folder that is not there, an empty but existing switches file, and a filter list left at
    // its default and never created.
    files.write("whitelist_file = white.cfg\ncategory_file = /nonexistent/categories.cfg\n", "");
    write_file(files.scratch().file("white.cfg"), "include = *\n");
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    configuration.record_file_times();

    const std::pair<WatchedFile, std::string> watched[] = {
        {WatchedFile::configuration, files.main_path()},
        {WatchedFile::toggles, files.toggle_path()},
        {WatchedFile::filters, files.scratch().file("filters.cfg")},
        {WatchedFile::whitelist, files.scratch().file("white.cfg")},
        {WatchedFile::categories, "/nonexistent/categories.cfg"},
    };
    for (const auto& [file, path] : watched) {
        EXPECT_EQ(configuration.watched_path(file), path);
        // The expected stamp is taken afresh from the same path, and nothing writes to the files
        // in between. For a missing file both sides are the stamp of an absent file.
        EXPECT_EQ(configuration.recorded_stamp(file), file_stamp(path)) << path;
    }
    // Equal stamps would also result if both sides had missed the file, so its existence is
    // checked separately.
    EXPECT_TRUE(configuration.recorded_stamp(WatchedFile::whitelist).exists);
    EXPECT_FALSE(configuration.recorded_stamp(WatchedFile::filters).exists) << "a missing file has no stamp";
}

TEST(Configuration, TheShippedFileLoadsWithoutAnError) {
    ConfigurationFiles files;
    // The shipped file is copied into the scratch folder, so its relative directories resolve
    // there and show as "P/". If it cannot be copied, copy_file throws and the test fails.
    std::filesystem::copy_file(std::string(KELP_SOURCE_DIR) + "/config/kelp.cfg", files.main_path());
    LogCapture capture;
    Configuration configuration(nullptr, files.program_directory());
    configuration.load(files.main_path());
    // Warnings count as well as errors here, so an unknown key or an unreadable value that gets
    // logged at either level fails the test.
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.find("ERROR: "), std::string::npos) << line;
        EXPECT_EQ(line.find("WARNING: "), std::string::npos) << line;
    }
    // The default would be "*:8080", so this address also proves that the copied file was really
    // read.
    EXPECT_EQ(configuration.listen_address().to_string(), "127.0.0.1:8080");
    const auto settings = settings_of(configuration, files.program_directory());
    EXPECT_EQ(settings.at("log_dir"), "P/logs/");
    EXPECT_EQ(settings.at("data_dir"), "P/data/");
    EXPECT_EQ(settings.at("report_dir"), "P/templates/");
    EXPECT_EQ(settings.at("http_root_dir"), "P/httproot/");
    EXPECT_EQ(settings.at("filter_file"), "P/filters.cfg");
    // As shipped, the client list admits the local machine and refuses an address from a private
    // network.
    EXPECT_TRUE(configuration.client_list().allows("127.0.0.1"));
    EXPECT_FALSE(configuration.client_list().allows("192.168.0.1"));
    // No ports are open by default, so 443 has to come from the shipped file.
    EXPECT_TRUE(configuration.tunnel_ports().contains(443));
}

}  // namespace
}  // namespace kelp
