// The HTTP header trace: the entry's lines, credentials kept out, the closed log, a file
// readable by its owner only, the idle flush on the timer, and rotation when entries
// reach the maximum size.
#include "engine/traffic/http_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/log/log_rotation.h"
#include "support/capture_log.h"
#include "support/log_archives.h"
#include "support/scratch_directory.h"
#include "support/wait_until.h"

namespace kelp {
namespace {

using test::read_file;
using test::read_gzip_file;
using test::ScratchDirectory;

using Headers = std::vector<std::pair<const char*, const char*>>;

std::unique_ptr<HttpRequest> request(const std::string& line, const Headers& headers) {
    auto made = std::make_unique<HttpRequest>();
    EXPECT_TRUE(made->parse_first_line(line));
    for (const auto& [name, value] : headers) EXPECT_TRUE(made->add_header(name, value));
    return made;
}

TEST(TracedHead, FirstLineAndHeadersWithoutCredentials) {
    const struct {
        const char* line;
        Headers headers;
        const char* head;
    } cases[] = {
        {"GET http://a.example/x HTTP/1.1", {{"Host", "a.example"}, {"Accept", "*/*"}},
         "GET http://a.example/x HTTP/1.1\r\nHost: a.example\r\nAccept: */*\r\n\r\n"},
        {"GET / HTTP/1.0", {}, "GET / HTTP/1.0\r\n\r\n"},
        {"GET http://bob:secret@a.example/ HTTP/1.1",
                 {{"Authorization", "Basic Ym9iOnNlY3JldA=="},
                  {"proxy-authorization", "  Bearer  abc.def "},
                  {"Proxy-Authorization", "token-without-scheme"},
                  {"Referer", "http://bob:secret@a.example/login"}},
         "GET http://a.example/ HTTP/1.1\r\nAuthorization: Basic [hidden]\r\n"
         "proxy-authorization: Bearer [hidden]\r\nproxy-authorization: [hidden]\r\n"
         "Referer: http://a.example/login\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(traced_head(*request(c.line, c.headers)), c.head);
    }
}

class HttpLogTest : public ::testing::Test {
protected:
    std::string path() const { return folder.file("http.log"); }

    test::LogCapture log;
    ScratchDirectory folder;
    // A timer without a thread: the idle check runs only where a test runs it.
    TimerService timer{TimerService::steady_clock_ms, false};
};

TEST_F(HttpLogTest, AnEntryIsTheTitleLineAnEmptyLineTheHeadAndTwoEmptyLines) {
    HttpLog trace(HttpLog::kDefaultMaxSize, &timer);
    trace.open(path());
    ASSERT_TRUE(trace.is_open());
    EXPECT_EQ(timer.task_count(), 1u);
    HttpResponse response;
    ASSERT_TRUE(response.parse_first_line("HTTP/1.1 204 No Content"));
    trace.write("Received response", response);
    trace.write("Sent request", *request("GET http://a.example/ HTTP/1.1", {{"Host", "a.example"}}));
    trace.close();
    EXPECT_EQ(timer.task_count(), 0u);
    const std::string text = read_file(path());
    const std::regex entries(
        "Received response, thread [0-9]+, time [0-9]{4}-[0-9]{2}-[0-9]{2} [ 0-9][0-9]:[0-9]{2}:[0-9]{2}\r\n"
        "\r\nHTTP/1.1 204 No Content\r\n\r\n\r\n"
        "Sent request, thread [0-9]+, time [-0-9: ]{19}\r\n"
        "\r\nGET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n\r\n\r\n");
    EXPECT_TRUE(std::regex_match(text, entries)) << text;
    struct stat info;
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A reopened log appends.
    trace.open(path());
    trace.write("Sent response", response);
    trace.close();
    EXPECT_EQ(read_file(path()).substr(0, text.size()), text);
    EXPECT_GT(read_file(path()).size(), text.size());
}

TEST_F(HttpLogTest, AClosedLogWritesNothing) {
    HttpLog trace(HttpLog::kDefaultMaxSize, &timer);
    trace.write("Received request", *request("GET / HTTP/1.1", {}));
    EXPECT_FALSE(trace.is_open());
    EXPECT_FALSE(std::filesystem::exists(path()));
    trace.open(folder.file("missing/http.log"));
    EXPECT_FALSE(trace.is_open());
    EXPECT_EQ(timer.task_count(), 0u);
    EXPECT_TRUE(log.has_line_ending("ERROR: Failed to create file " + folder.file("missing/http.log") +
                                    ": No such file or directory"));
    trace.write("Received request", *request("GET / HTTP/1.1", {}));
}

TEST_F(HttpLogTest, EntriesReachTheFileAfterAnIdlePause) {
    TimerService running;
    HttpLog trace(HttpLog::kDefaultMaxSize, &running);
    trace.open(path());
    trace.write("Received request", *request("GET http://a.example/ HTTP/1.1", {}));
    EXPECT_TRUE(read_file(path()).empty()) << "held in the buffer";
    EXPECT_TRUE(test::wait_until([&] { return !read_file(path()).empty(); }, 30000));
    EXPECT_NE(read_file(path()).find("GET http://a.example/ HTTP/1.1\r\n"), std::string::npos);
    trace.close();
}

TEST_F(HttpLogTest, ABusyLogRotatesAsSoonAsItReachesItsMaximum) {
    // No idle pause ever comes: the entries alone make the log rotate.
    HttpLog trace(8192, &timer);
    trace.open(path());
    const auto message = request("GET http://a.example/" + std::string(200, 'p') + " HTTP/1.1", {});
    int written = 0;
    while (!std::filesystem::exists(path() + log_archive_suffix(0)) && written < 1000) {
        trace.write("Received request", *message);
        ++written;
    }
    ASSERT_TRUE(std::filesystem::exists(path() + log_archive_suffix(0)));
    const std::string archived = read_gzip_file(path() + log_archive_suffix(0));
    EXPECT_GE(archived.size(), 8192u);
    EXPECT_LT(archived.size(), 8192u + 400) << "rotated at the entry that reached the maximum";
    trace.write("Sent request", *message);
    trace.close();
    EXPECT_EQ(read_file(path()).rfind("Sent request", 0), 0u) << "the new file starts after the rotation";
    EXPECT_FALSE(std::filesystem::exists(path() + ".temp"));
}

}  // namespace
}  // namespace kelp
