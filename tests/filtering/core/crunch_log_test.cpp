// The filter-action log: record lines, whole records on disk, secrets left out, the
// closed log, and rotation by size.
#include "filtering/core/crunch_log.h"

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/log_rotation.h"
#include "foundation/platform/thread.h"
#include "support/capture_log.h"
#include "support/log_archives.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::folder_names;
using test::read_file;
using test::read_gzip_file;
using test::ScratchDirectory;
using test::write_file;

namespace fs = std::filesystem;

struct PairCase {
    const char* key;
    const char* value;
    const char* line;  // nullptr: no line
};

TEST(CrunchPairLine, PaddedKeysAndCollapsedWhiteSpace) {
    const PairCase cases[] = {
        {"", "value", nullptr},
        {"", "", nullptr},
        {"blocked", "", "blocked"},
        {"user", "alice", "user            = alice"},
        {"fifteen-letters", "v", "fifteen-letters = v"},
        {"a key longer than fifteen", "v", "a key longer than fifteen = v"},
        {"changed", "<img\r\n\tsrc=\"a.gif\"   alt=x>", "changed         = <img src=\"a.gif\" alt=x>"},
        {"to", " \t leading dropped, trailing kept \r\n", "to              = leading dropped, trailing kept "},
        {"blank", " \r\n ", "blank           = "},
        // The time's hour is padded with a blank, which the record collapses before ten o'clock.
        {"time", "2026-12-22  0:01:44", "time            = 2026-12-22 0:01:44"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.key + std::string("|") + c.value);
        const std::optional<std::string> line = crunch_pair_line(c.key, c.value);
        ASSERT_EQ(line.has_value(), c.line != nullptr);
        if (line) {
            EXPECT_EQ(*line, c.line);
        }
    }
}

TEST(CrunchLogins, UserAndPasswordLeaveEveryUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/a@b", "http://www.example.com/a@b"},
        {"http://bob:secret@www.example.com/page", "http://www.example.com/page"},
        {"ftp://anonymous@ftp.example.com", "ftp://ftp.example.com"},
        {"http://a:b@c:8080?x=1", "http://c:8080?x=1"},
        {"http://x.com/?next=http://u:p@y.com/&z=1", "http://x.com/?next=http://y.com/&z=1"},
        {"<a href=\"http://u:p@h/\">http://v:q@h2</a>", "<a href=\"http://h/\">http://h2</a>"},
        {"mail me at bob@example.com", "mail me at bob@example.com"},
        {"www.example.com:443", "www.example.com:443"},
        {"", ""},
    };
    for (const auto& [text, cleaned] : cases) EXPECT_EQ(without_url_logins(text), cleaned) << text;
}

class CrunchLogTest : public ::testing::Test {
protected:
    std::string log_path() const { return scratch.file("crunch.log"); }

    ScratchDirectory scratch;
};

// The lines of a file, split at CR LF.
std::vector<std::string> crlf_split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t position = 0;
    for (std::size_t end; (end = text.find("\r\n", position)) != std::string::npos; position = end + 2)
        lines.push_back(text.substr(position, end - position));
    EXPECT_EQ(position, text.size()) << "text after the last line end";
    return lines;
}

TEST_F(CrunchLogTest, RecordsAsTheFiltersGiveThem) {
    CrunchLog log;
    log.open(log_path());
    ASSERT_TRUE(log.is_open());
    log.log_action("Ad Blocker", "alice", "http://ads.example.com/banner.gif", "", "blocked", "",
                   "", "");
    // Each record is on disk when the call returns.
    const std::string first = read_file(log_path());
    log.log_action("Tag Filter", "", "http://www.example.com/", "http://www.example.com/start",
                   "changed", "<img\r\n src=a.gif>", "to", "<img src=b.gif>");
    const std::string both = read_file(log_path());
    ASSERT_EQ(both.substr(0, first.size()), first);

    const std::string thread = current_thread_id_text();
    const std::vector<std::string> expected_first{
        "user            = alice",
        "filter          = Ad Blocker",
        "thread          = " + thread,
        "resource        = http://ads.example.com/banner.gif",
        "blocked",
        "",
    };
    const std::vector<std::string> expected_second{
        "user",
        "filter          = Tag Filter",
        "thread          = " + thread,
        "resource        = http://www.example.com/",
        "referrer        = http://www.example.com/start",
        "changed         = <img src=a.gif>",
        "to              = <img src=b.gif>",
        "",
    };
    const std::regex time_line(R"(time            = \d{4}-\d\d-\d\d (\d|[12]\d):\d\d:\d\d)");
    std::vector<std::string> lines = crlf_split(both);
    ASSERT_EQ(lines.size(), 1 + expected_first.size() + 1 + expected_second.size()) << both;
    EXPECT_TRUE(std::regex_match(lines[0], time_line)) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 7), expected_first);
    EXPECT_TRUE(std::regex_match(lines[7], time_line)) << lines[7];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()), expected_second);
}

TEST_F(CrunchLogTest, FileIsPrivateAndLoginsAreLeftOut) {
    CrunchLog log;
    log.open(log_path());
    log.log_action("Redirector", "bob", "http://bob:hunter2@intranet.example/", "",
                   "redirected", "http://bob:hunter2@other.example/", "", "");
    log.close();
    const std::string text = read_file(log_path());
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("resource        = http://intranet.example/\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("redirected      = http://other.example/\r\n"), std::string::npos) << text;
    EXPECT_EQ(fs::status(log_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrunchLogTest, ClosedLogWritesNothing) {
    test::LogCapture capture;
    CrunchLog log;
    log.log_action("f", "u", "http://a/", "", "blocked", "", "", "");
    EXPECT_FALSE(log.is_open());
    EXPECT_TRUE(folder_names(scratch.path()).empty());

    const std::string unreachable = scratch.file("missing/crunch.log");
    log.open(unreachable);
    EXPECT_FALSE(log.is_open());
    log.log_action("f", "u", "http://a/", "", "blocked", "", "", "");
    EXPECT_TRUE(folder_names(scratch.path()).empty());
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(test::ends_with(lines[0], " ERROR: Failed to open file " + unreachable +
                                              ": No such file or directory"))
        << lines[0];

    // Opened and closed again: records stop.
    log.open(log_path());
    log.close();
    log.log_action("f", "u", "http://a/", "", "blocked", "", "", "");
    EXPECT_EQ(read_file(log_path()), "");
}

TEST_F(CrunchLogTest, FileAtTheMaximumIsRotatedBeforeTheFirstRecordAndAtClose) {
    const std::string old(1000, 'o');
    write_file(log_path(), old);
    CrunchLog log(1000);
    log.open(log_path());
    EXPECT_EQ(read_gzip_file(log_path() + log_archive_suffix(0)), old);
    EXPECT_EQ(read_file(log_path()), "");
    // Records up to the maximum: rotated when the log closes.
    while (fs::file_size(log_path()) < 1000) log.log_action("f", "u", "http://a/", "", "blocked", "", "", "");
    const std::string records = read_file(log_path());
    log.close();
    EXPECT_EQ(read_gzip_file(log_path() + log_archive_suffix(0)), records);
    EXPECT_EQ(read_gzip_file(log_path() + log_archive_suffix(1)), old);
    EXPECT_EQ(read_file(log_path()), "");
    EXPECT_EQ(folder_names(scratch.path()).size(), 3u);  // no ".temp" left
}

TEST_F(CrunchLogTest, SizeIsExaminedEvery128Records) {
    CrunchLog log(100);
    log.open(log_path());
    for (int i = 0; i < 127; ++i) log.log_action("f", "u", "http://a/", "", "match", std::to_string(i), "", "");
    EXPECT_FALSE(fs::exists(log_path() + log_archive_suffix(0)));
    const std::string before = read_file(log_path());
    log.log_action("f", "u", "http://a/", "", "match", "127", "", "");
    const std::string archived = read_gzip_file(log_path() + log_archive_suffix(0));
    EXPECT_EQ(archived.substr(0, before.size()), before);
    EXPECT_NE(archived.find("match           = 127\r\n\r\n"), std::string::npos);
    EXPECT_EQ(read_file(log_path()), "");
}

TEST_F(CrunchLogTest, RecordsFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 200;
    {
        CrunchLog log;
        log.open(log_path());
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&log, t] {
                const std::string name = "filter " + std::to_string(t);
                for (int i = 0; i < kRecords; ++i)
                    log.log_action(name, "u", "http://a/", "", "match", name, "", "");
            });
        for (auto& worker : workers) worker.join();
    }
    const std::vector<std::string> lines = crlf_split(read_file(log_path()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords * 7));
    for (std::size_t i = 0; i < lines.size(); i += 7) {
        ASSERT_EQ(lines[i + 2].substr(0, 18), "filter          = ") << i;
        EXPECT_EQ(lines[i + 5], "match           = " + lines[i + 2].substr(18)) << i;
        EXPECT_EQ(lines[i + 6], "") << i;
    }
}

TEST_F(CrunchLogTest, ProcessWideLogRotatesAFileOfOneMebibyteInPlaceWhenItOpens) {
    for (const auto& [size, rotates] : {std::pair{1048575, false}, std::pair{1048576, true}}) {
        SCOPED_TRACE(size);
        fs::remove(log_path() + log_archive_suffix(0));
        const std::string old(static_cast<std::size_t>(size), 'o');
        write_file(log_path(), old);
        crunch_log().open(log_path());
        crunch_log().close();
        EXPECT_EQ(fs::exists(log_path() + log_archive_suffix(0)), rotates);
        EXPECT_EQ(fs::file_size(log_path()), rotates ? 0u : old.size());
        if (rotates) {
            EXPECT_TRUE(read_gzip_file(log_path() + log_archive_suffix(0)) == old) << "the archive holds the old file";
        }
    }
}

TEST_F(CrunchLogTest, ProcessWideLogStartsClosed) {
    EXPECT_FALSE(crunch_log().is_open());
    log_filter_action("f", "u", "http://a/", "", "blocked", "", "comment", "Cached block");
    crunch_log().open(log_path());
    log_filter_action("f", "u", "http://a/", "", "blocked", "", "comment", "Cached block");
    crunch_log().close();
    const std::string text = read_file(log_path());
    EXPECT_NE(text.find("\r\nblocked\r\ncomment         = Cached block\r\n\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelp
