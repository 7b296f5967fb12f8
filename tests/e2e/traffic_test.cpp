// Traffic counting and the header trace of the built proxy, with nginx as the origin: the
// day file holds the bytes that nginx logged for the requests, under the host, the hour
// and the logged-in user, and keeps adding across a restart; http.log holds the four heads
// of a transaction without the credentials of either authorization header.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/time/date_time.h"
#include "support/nginx_instance.h"
#include "support/proxy_test.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::CurlResult;
using test::read_file;

using Fields = std::map<std::string, std::string>;

DateTime now() {
    DateTime time;
    time.now();
    return time;
}

std::string day_file_name(const Date& date) {
    char name[32];
    std::snprintf(name, sizeof name, "traffic%04d%02d%02d", date.year, date.month, date.day);
    return name;
}

// The records of a day file as their "key = value" fields.
std::vector<Fields> records_of(const std::string& text) {
    std::vector<Fields> records(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (!records.back().empty()) records.emplace_back();
            continue;
        }
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos) records.back()[line.substr(0, equals)] = line.substr(equals + 3);
    }
    if (records.back().empty()) records.pop_back();
    return records;
}

// The record of host and user (empty: a local user) in the text, or no fields.
Fields record_of(const std::string& text, const std::string& host, const std::string& user = "") {
    for (const Fields& record : records_of(text)) {
        const auto found = record.find("user");
        if (record.at("host") == host && (found == record.end() ? "" : found->second) == user)
            return record;
    }
    return {};
}

// The hourly value of a counters text at the hour.
std::string hour_value(const std::string& counters, int hour) {
    std::string value;
    int at = 0;
    for (std::size_t i = counters.find(':') + 1; i < counters.size(); ++i) {
        if (counters[i] == ',') {
            if (++at > hour) break;
        } else if (at == hour) {
            value += counters[i];
        }
    }
    return value;
}

// Long enough for a loaded machine; the flush task writes every 3.1 s.
constexpr int kWaitMs = 30000;

class TrafficThroughKelp : public test::ProxyTest {
protected:
    void SetUp() override {
        if (!test::nginx_installed()) GTEST_SKIP() << "nginx is not installed (/usr/sbin/nginx)";
        ASSERT_TRUE(nginx.running()) << nginx.error_log();
        test::write_file(nginx.root() + "/file.bin", test::random_bytes(3000, 4));
        start_time = now();
    }

    // Runs curl through the proxy n times, each a client connection of its own, and waits
    // until nginx logged every request so far.
    void fetch(int n, const std::vector<std::string>& options = {}) {
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> args = options;
            args.push_back(nginx.url("/file.bin"));
            const CurlResult got = through_proxy(args);
            ASSERT_EQ(got.exit_code, 0) << got.errors;
            ASSERT_EQ(got.status(), 200);
        }
        requests += n;
        ASSERT_TRUE(test::wait_until(
            [&] { return logged_sizes().size() == static_cast<std::size_t>(requests); }, kWaitMs));
    }

    // nginx's lines: bytes it read (the request) and bytes it sent (the response).
    std::vector<std::pair<long, long>> logged_sizes() const {
        std::vector<std::pair<long, long>> sizes;
        std::istringstream in(nginx.access_log());
        long read = 0;
        long sent = 0;
        while (in >> read >> sent) sizes.emplace_back(read, sent);
        return sizes;
    }

    // The day file, or empty when the day changed during the test.
    std::string day_file() {
        const DateTime end = now();
        if (!(end.date() == start_time.date())) return std::string();
        return read_file(data.file(day_file_name(end.date())));
    }

    test::NginxInstance nginx{true};
    test::ScratchDirectory data;
    DateTime start_time;
    int requests = 0;
};

TEST_F(TrafficThroughKelp, TheDayFileHoldsWhatNginxLoggedAndAddsAcrossARestart) {
    start_proxy("data_dir = " + data.path().string() + "/");
    fetch(5);
    long sent = 0;
    long received = 0;
    for (const auto& [request, response] : logged_sizes()) {
        sent += request;
        received += response;
    }
    // The flush task writes the counts within a few seconds, without a stop.
    ASSERT_TRUE(test::wait_until(
        [&] { return record_of(day_file(), "127.0.0.1")["connects"] == "5"; }, kWaitMs))
        << day_file();
    stop_proxy();
    Fields record = record_of(day_file(), "127.0.0.1");
    if (record.empty() && !(now().date() == start_time.date())) GTEST_SKIP() << "the day changed";
    EXPECT_EQ(record["connects"], "5");
    EXPECT_EQ(record["read"].substr(0, record["read"].find(':')), std::to_string(received));
    EXPECT_EQ(record["written"].substr(0, record["written"].find(':')), std::to_string(sent));
    if (now().hour == start_time.hour) {
        EXPECT_EQ(hour_value(record["read"], start_time.hour), std::to_string(received));
        EXPECT_EQ(hour_value(record["written"], start_time.hour), std::to_string(sent));
    }
    EXPECT_EQ(record.count("category"), 0u);

    // A restart on the same data directory adds to the day's record.
    start_proxy("data_dir = " + data.path().string() + "/");
    fetch(2);
    stop_proxy();
    long all_received = 0;
    for (const auto& sizes : logged_sizes()) all_received += sizes.second;
    record = record_of(day_file(), "127.0.0.1");
    EXPECT_EQ(record["connects"], "7");
    EXPECT_EQ(record["read"].substr(0, record["read"].find(':')), std::to_string(all_received));
}

TEST_F(TrafficThroughKelp, ALoggedInUserHasARecordOfItsOwnAndTheTraceHidesCredentials) {
    start_proxy("data_dir = " + data.path().string() + "/\nuser = Alice:secret-pw\nhttp_log = true");
    fetch(1, {"--proxy-user", "alice:secret-pw", "-H", "Authorization: Bearer origin-token-123"});
    const std::string trace_path = proxy().folder() + "/logs/http.log";
    const char* titles[] = {"Received request", "Sent request", "Received response", "Sent response"};
    // The trace reaches its file after a short pause without entries.
    EXPECT_TRUE(test::wait_until([&] {
        const std::string trace = read_file(trace_path);
        for (const char* title : titles)
            if (trace.find(std::string(title) + ", thread ") == std::string::npos) return false;
        return true;
    }, kWaitMs)) << read_file(trace_path);
    const std::string trace = read_file(trace_path);  // the folder goes with the proxy
    stop_proxy();

    EXPECT_NE(trace.find("\r\nProxy-Authorization: Basic [hidden]\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\r\nAuthorization: Bearer [hidden]\r\n"), std::string::npos) << trace;
    for (const char* secret : {"secret-pw", "YWxpY2U6c2VjcmV0LXB3", "origin-token-123"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;

    const Fields record = record_of(day_file(), "127.0.0.1", "alice");
    if (record.empty() && !(now().date() == start_time.date())) GTEST_SKIP() << "the day changed";
    EXPECT_EQ(record.at("connects"), "1");
    EXPECT_TRUE(record_of(day_file(), "127.0.0.1").empty()) << "no record without the user";
}

}  // namespace
}  // namespace kelp
