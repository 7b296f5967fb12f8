// The built proxy keeping its settings on disk and in memory in step: kelp.cfg edited on
// disk reloads it on its new address and filters.cfg edited on disk acts without a restart;
// the switches and whitelist pages change the running proxy and their files without a
// reload, and a cross-site post changes nothing; a whitelist entry, from its file or from the
// page in a browser, lets through what a Blacklist blocks; a killed run is noticed at the next
// start, and a changed filter list between runs forgets the recent blocks; a reload ends open
// tunnels and downloads at once.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"
#include "support/chromium_client.h"
#include "support/echo_server.h"
#include "support/filters_file.h"
#include "support/free_port.h"
#include "support/http_origin.h"
#include "support/loopback_client.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::read_file;
using test::wait_until;
using test::write_file;

// Whether the page's check box of that name is ticked.
bool ticked(const std::string& page, const std::string& name) {
    const std::size_t at = page.find("<input name=\"" + name + "\"");
    if (at == std::string::npos) return false;
    const std::string input = page.substr(at, page.find('>', at) - at);
    return input.find(" checked") != std::string::npos;
}

class ConfigWatcherRun : public test::ProxyTest {
protected:
    // A file of the folder that the next proxy of this test runs in, written before it starts.
    std::string proxy_folder_file(const std::string& name) { return prepared_.file(name); }
    // Starts the proxy with the files written into proxy_folder_file.
    void start_in_prepared_folder() {
        start_proxy("filtering = true\nfilter_file = " + prepared_.file("filters.cfg") +
                    "\nwhitelist_file = " + prepared_.file("whitelist.cfg"));
    }
    test::ScratchDirectory prepared_;

    std::string file(const std::string& name) { return proxy().folder() + "/" + name; }
    bool logged(const std::string& text) { return proxy().log().find(text) != std::string::npos; }

    // The form token from a page of the proxy.
    std::string token_of(const std::string& page) {
        const test::CurlResult got = test::run_curl({proxy().url(page)});
        const std::string marker = "name=\"token\" type=\"hidden\" value=\"";
        const std::size_t at = got.body.find(marker);
        if (at == std::string::npos) return "";
        const std::size_t start = at + marker.size();
        return got.body.substr(start, got.body.find('"', start) - start);
    }
    // A form post to a page of the proxy, from the proxy's own page unless origin says
    // otherwise.
    test::CurlResult post(const std::string& page, const std::string& form, const std::string& origin = "") {
        return test::run_curl({"-H", "Origin: " + (origin.empty() ? "http://" + proxy().address() : origin),
                               "--data-raw", form, proxy().url(page)});
    }
};

TEST_F(ConfigWatcherRun, AnEditedKelpCfgIsReloadedOnItsNewAddress) {
    test::HttpOrigin origin(test::always(test::reply_with("served")));
    start_proxy("", true);
    const std::string config = file("kelp.cfg");
    const int new_port = test::free_loopback_port();
    std::string text = read_file(config);
    const std::string old_bind = "bind_to = 127.0.0.1:" + std::to_string(proxy().port());
    text.replace(text.find(old_bind), old_bind.size(), "bind_to = 127.0.0.1:" + std::to_string(new_port));
    write_file(config, text);

    ASSERT_TRUE(wait_until([&] { return logged("INFO: File " + config + " modified by external program"); }, 20000))
        << proxy().log();
    ASSERT_TRUE(wait_until([&] { return logged("Reloading server configuration"); }, 20000));
    ASSERT_TRUE(wait_until([&] { return test::connect_to(new_port) != nullptr; }, 20000));
    const test::CurlResult got = test::run_curl({"-x", "127.0.0.1:" + std::to_string(new_port), origin.url("/")});
    EXPECT_EQ(got.body, "served") << got.errors;
}

TEST_F(ConfigWatcherRun, TheSwitchesPageTurnsFilteringOffAndToggleCfgKeepsItWithoutAReload) {
    start_proxy("", true);
    const std::string token = token_of("/toggle");
    ASSERT_FALSE(token.empty());
    const test::CurlResult posted = post("/toggle-update", "forwarding=true&cmd=Apply&token=" + token);
    EXPECT_EQ(posted.status(), 302);
    EXPECT_EQ(posted.header("Location"), "/");
    ASSERT_TRUE(wait_until([&] { return read_file(file("toggle.cfg")).find("filtering = false") != std::string::npos; },
                           10000))
        << proxy().log();
    EXPECT_NE(read_file(file("toggle.cfg")).find("forwarding = true"), std::string::npos);
    // The watcher compares the files every second or so: a few checks pass without a reload.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_FALSE(logged("Reloading server configuration"));
    EXPECT_FALSE(logged("modified by external program"));
    EXPECT_FALSE(ticked(test::run_curl({proxy().url("/toggle")}).body, "filtering"));
    EXPECT_TRUE(ticked(test::run_curl({proxy().url("/toggle")}).body, "forwarding"));
}

TEST_F(ConfigWatcherRun, TheWhitelistPageSavesItsFileAndACrossSitePostChangesNothing) {
    start_proxy();
    const std::string token = token_of("/whitelist");
    ASSERT_FALSE(token.empty());
    const std::string form = "include_list=white.example&exclude_list=&cmd=Apply&token=" + token;
    EXPECT_EQ(post("/update-whitelist", form, "http://evil.example").status(), 403);
    EXPECT_EQ(test::run_curl({"--data-raw", "include_list=white.example&cmd=Apply", proxy().url("/update-whitelist")})
                  .status(),
              403)
        << "no token";
    EXPECT_EQ(post("/update-whitelist", form).status(), 302);
    ASSERT_TRUE(wait_until(
        [&] { return read_file(file("whitelist.cfg")) == "include = white.example\r\n"; }, 10000))
        << proxy().log();
    EXPECT_NE(test::run_curl({proxy().url("/whitelist")}).body.find("white.example"), std::string::npos);
}

// Empty reply from the server: the proxy closed the connection without an answer.
constexpr int kCurlEmptyReply = 52;

// A Blacklist of the origin's pages below /ads/.
test::FiltersFile ads_blacklist() {
    test::FiltersFile file;
    file.section("Blacklist").line("name", "Ads").line("enabled", "true").line("include", "127.0.0.1/ads/");
    return file;
}

TEST_F(ConfigWatcherRun, FiltersCfgEditedOnDiskActsWithoutARestart) {
    test::HttpOrigin origin(test::always(test::reply_with("page")));
    start_proxy("", true);
    EXPECT_EQ(through_proxy({origin.url("/ads/a.html")}).status(), 200);
    ASSERT_TRUE(ads_blacklist().write(file("filters.cfg")));
    // The reload's new cycle has read the file once it logs loading it a second time.
    const auto loads = [&] {
        const std::string log = proxy().log();
        int count = 0;
        for (std::size_t at = log.find("Loading filter manager configuration"); at != std::string::npos;
             at = log.find("Loading filter manager configuration", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return loads() >= 2; }, 20000)) << proxy().log();
    ASSERT_TRUE(wait_until([&] { return through_proxy({origin.url("/other.html")}).status() == 200; }, 20000));
    EXPECT_EQ(through_proxy({origin.url("/ads/b.html")}).exit_code, kCurlEmptyReply);
}

TEST_F(ConfigWatcherRun, AWhitelistEntryInItsFileLetsThroughWhatABlacklistBlocks) {
    test::HttpOrigin origin(test::always(test::reply_with("page")));
    ASSERT_TRUE(ads_blacklist().write(proxy_folder_file("filters.cfg")));
    write_file(proxy_folder_file("whitelist.cfg"), "include = 127.0.0.1/ads/free/\n");
    start_in_prepared_folder();
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.html")}).exit_code, kCurlEmptyReply);
    EXPECT_EQ(through_proxy({origin.url("/ads/free/banner.html")}).body, "page");
}

// A page of the proxy's HTTP root that, in the browser, opens the whitelist editor, adds
// the item of its query to the include side and applies the form as its Apply button would.
constexpr const char* kWhitelistDriver = R"(<!DOCTYPE html>
<html><head><title>Whitelist driver</title></head><body>
<script>
function get(url) { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send(); return x; }
var page = new DOMParser().parseFromString(get('/whitelist').responseText, 'text/html');
var form = page.querySelector('form[action="/update-whitelist"]');
form.querySelector('[name=include_list]').value += new URLSearchParams(location.search).get('add') + '\n';
var apply = Array.from(form.querySelectorAll('input[type=submit]')).find(function (b) { return b.value == 'Apply'; });
var x = new XMLHttpRequest();
x.open('POST', form.getAttribute('action'), false);
x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
x.send(new URLSearchParams(new FormData(form, apply)).toString());
var p = document.createElement('p');
p.id = 'applied';
p.textContent = x.status + ' ' + new URL(x.responseURL).pathname;
document.body.appendChild(p);
</script>
</body></html>
)";

TEST_F(ConfigWatcherRun, AWhitelistEntryFromThePageInABrowserLetsThroughWhatABlacklistBlocks) {
    KELP_SKIP_WITHOUT_CHROMIUM();
    test::HttpOrigin origin(test::always(test::reply_with("page")));
    ASSERT_TRUE(ads_blacklist().write(proxy_folder_file("filters.cfg")));
    start_in_prepared_folder();
    write_file(proxy().http_root() + "/whitelist-driver.html", kWhitelistDriver);
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.html")}).exit_code, kCurlEmptyReply);

    test::ScratchDirectory profile;
    const test::ProgramResult browsed = test::run_chromium(
        proxy().address(), profile.file("profile"),
        {"--dump-dom", proxy().url("/whitelist-driver.html?add=127.0.0.1/ads/")});
    ASSERT_EQ(browsed.exit_code, 0) << browsed.err;
    // The form target answers with a redirect to the main page, which the browser follows.
    EXPECT_NE(browsed.out.find("<p id=\"applied\">200 /</p>"), std::string::npos) << browsed.out;
    // The edit acts at once, and the watcher writes the file.
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.html")}).body, "page");
    EXPECT_TRUE(wait_until(
        [&] { return read_file(proxy_folder_file("whitelist.cfg")) == "include = 127.0.0.1/ads/\r\n"; },
                           10000));
}

TEST_F(ConfigWatcherRun, AChangedFilterListBetweenTwoRunsForgetsTheRecentBlocks) {
    test::HttpOrigin origin(test::always(test::reply_with("page")));
    ASSERT_TRUE(ads_blacklist().write(proxy_folder_file("filters.cfg")));
    start_in_prepared_folder();
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.html")}).exit_code, kCurlEmptyReply);
    ASSERT_TRUE(wait_until([&] { return read_file(file("data/blockcache")).find("127.0.0.1") != std::string::npos; },
                           30000));
    ASSERT_EQ(proxy().stop(), 0);
    // The Blacklist goes, and with it every block it made, once the next run sees the change.
    test::FiltersFile other;
    other.section("Blacklist").line("name", "Elsewhere").line("enabled", "true").line("include", "x.example.test");
    ASSERT_TRUE(other.write(proxy_folder_file("filters.cfg")));
    ASSERT_TRUE(proxy().restart());
    EXPECT_EQ(through_proxy({origin.url("/ads/banner.html")}).body, "page") << "no cached block is left";
    EXPECT_EQ(read_file(file("data/blockcache")).find("127.0.0.1"), std::string::npos);
}

TEST_F(ConfigWatcherRun, AKilledRunIsNoticedAndAChangedWhitelistResetsTheCaches) {
    start_proxy("", true);
    ASSERT_TRUE(wait_until([&] { return logged("Filters configuration changed"); }));
    proxy().kill();
    write_file(file("whitelist.cfg"), "include = other.example\n");
    ASSERT_TRUE(proxy().restart()) << proxy().start_failure();
    EXPECT_TRUE(wait_until([&] { return logged("ERROR: Previous run terminated abnormally"); })) << proxy().log();
    const std::string log = proxy().log();
    const std::size_t second = log.rfind("Filters configuration changed");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(log.find("INFO: Reseting " + file("data/blockcache"), second), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Reseting " + file("data/categorycache"), second), std::string::npos);
    // A clean stop and an unchanged configuration: the next start reports neither.
    ASSERT_EQ(proxy().stop(), 0);
    const std::size_t before = proxy().log().size();
    ASSERT_TRUE(proxy().restart());
    ASSERT_TRUE(wait_until([&] { return proxy().log().find("Loading state", before) != std::string::npos; }));
    const std::string third = proxy().log().substr(before);
    EXPECT_EQ(third.find("Previous run terminated abnormally"), std::string::npos) << third;
    EXPECT_EQ(third.find("Filters configuration changed"), std::string::npos);
}

// An origin that sends its body a byte every 100 ms for a minute.
class TricklingOrigin {
public:
    TricklingOrigin() {
        listener_.listen(HostPort("127.0.0.1", 0));
        thread_ = std::thread([this] {
            int descriptor = -1;
            if (!listener_.accept(descriptor)) return;
            SocketStream client(descriptor);
            char head[4096];
            client.read(head, sizeof head);
            if (!client.write_string("HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n")) return;
            for (int i = 0; i < 600 && !done_; ++i) {
                if (!client.write_string("x")) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~TricklingOrigin() {
        done_ = true;
        listener_.shutdown();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.local_port()) + "/slow"; }

private:
    ServerSocket listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Reads until the peer ends the connection; false when it stays open for `ms`.
bool ends_within(SocketStream& connection, int ms) {
    connection.set_receive_timeout(ms);
    char piece[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
        if (connection.read(piece, sizeof piece) == 0) return true;
    return false;
}

TEST_F(ConfigWatcherRun, AReloadEndsAnOpenTunnelAndALongDownloadAndServesAgain) {
    test::EchoServer echo;
    TricklingOrigin slow;
    test::HttpOrigin origin(test::always(test::reply_with("again")));
    start_proxy("tunnel_ports = *");

    auto tunnel = test::connect_to(proxy().port());
    ASSERT_TRUE(tunnel);
    ASSERT_TRUE(tunnel->write_string("CONNECT " + echo.address().to_string() + " HTTP/1.1\r\n\r\n"));
    char bytes[256];
    ASSERT_GT(tunnel->read(bytes, sizeof bytes), 0u);
    ASSERT_TRUE(tunnel->write_string("ping"));
    ASSERT_GT(tunnel->read(bytes, sizeof bytes), 0u);

    auto download = test::connect_to(proxy().port());
    ASSERT_TRUE(download);
    ASSERT_TRUE(download->write_string("GET " + slow.url() + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_GT(download->read(bytes, sizeof bytes), 0u);

    write_file(file("kelp.cfg"), read_file(file("kelp.cfg")) + "# touched\n");
    ASSERT_TRUE(wait_until([&] { return logged("Reloading server configuration"); }, 20000)) << proxy().log();
    EXPECT_TRUE(ends_within(*tunnel, 10000));
    EXPECT_TRUE(ends_within(*download, 10000));
    ASSERT_TRUE(wait_until([&] { return through_proxy({origin.url("/")}).body == "again"; }, 20000));
}

}  // namespace
}  // namespace kelp
