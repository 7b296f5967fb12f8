// The traffic records and their lines in the day files: the counters text both ways, the
// record's lines for local and named users, lenient reading, merging, and names that try
// to forge lines.
#include "engine/traffic/traffic_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/streams/memory_stream.h"

namespace kelp {
namespace {

TrafficCounters counters(std::initializer_list<std::pair<int, double>> hours) {
    TrafficCounters made;
    for (const auto& [hour, bytes] : hours) made.add(hour, bytes);
    return made;
}

TEST(TrafficCounters, TextHasTheTotalAColonAndTheHoursWithoutTrailingCommas) {
    const struct {
        TrafficCounters counters;
        std::string text;
    } cases[] = {
        {counters({}), ":"},
        {counters({{9, 1500}, {10, 300}}), "1800:,,,,,,,,,1500,300"},
        {counters({{0, 7}}), "7:7"},
        {counters({{23, 1}}), "1:" + std::string(23, ',') + "1"},
        // Values below one byte are written as nothing.
        {counters({{2, 0.5}, {3, 2.25}}), "3:,,,2"},
        {counters({{5, 1e12}}), "1000000000000:,,,,,1000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.counters.text(), c.text);
    }
}

TEST(TrafficCounters, ReadingTakesDigitsPerHourAndRecomputesTheTotal) {
    const struct {
        std::string text;
        std::vector<std::pair<int, double>> hours;
    } cases[] = {
        {"1800:,,,,,,,,,1500,300", {{9, 1500}, {10, 300}}},
        {"", {}},
        {":", {}},
        // The written total is not used.
        {"99:5", {{0, 5}}},
        // Without a colon the reading starts at the beginning.
        {"12,3", {{0, 12}, {1, 3}}},
        // Other bytes are skipped: a decimal point joins the digits into one number.
        {"x:1.5, 2 a", {{0, 15}, {1, 2}}},
        // The 24th comma ends the reading.
        {":" + std::string(23, ',') + "4,,5", {{23, 4}}},
        {":" + std::string(24, ',') + "9", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TrafficCounters read = counters({{3, 77}});
        read.read_text(c.text);
        TrafficCounters expected;
        for (const auto& [hour, bytes] : c.hours) expected.add(hour, bytes);
        EXPECT_EQ(read, expected);
    }
}

TEST(TrafficCounters, LargestHourIgnoresTheTotal) {
    EXPECT_EQ(counters({}).max_hourly(), 0);
    EXPECT_EQ(counters({{1, 5}, {7, 40}, {8, 39}}).max_hourly(), 40);
    EXPECT_EQ(counters({{4, -3}}).max_hourly(), 0);
}

std::string written(const TrafficRecord& record) {
    MemoryStream out;
    EXPECT_TRUE(record.write(out));
    return out.text();
}

TrafficRecord read_one(const std::string& text) {
    MemoryStream in(text);
    TrafficRecord record;
    EXPECT_TRUE(record.read(in)) << text;
    return record;
}

TEST(TrafficRecord, LinesOfANamedUserWithCategoryAndOfALocalUser) {
    TrafficRecord named;
    named.host = "www.example.com";
    named.user = "alice";
    named.category = "news";
    named.connects = 2;
    named.bytes_read = counters({{9, 1500}, {10, 300}});
    named.bytes_written = counters({{9, 40}});
    EXPECT_EQ(written(named),
              "host = www.example.com\r\nuser = alice\r\ncategory = news\r\n"
              "read = 1800:,,,,,,,,,1500,300\r\nwritten = 40:,,,,,,,,,40\r\nconnects = 2\r\n\r\n");
    EXPECT_EQ(read_one(written(named)), named);

    // A local user has no user line and reads back as the empty user; connects of 0 are
    // written as nothing and read back as 0.
    TrafficRecord local;
    local.host = "127.0.0.1";
    local.bytes_written = counters({{0, 1}});
    EXPECT_EQ(written(local), "host = 127.0.0.1\r\nread = :\r\nwritten = 1:1\r\nconnects = \r\n\r\n");
    const TrafficRecord back = read_one(written(local));
    EXPECT_EQ(back, local);
    EXPECT_EQ(back.user_display_text(), "localhost");
}

TEST(TrafficRecord, ReadingIsLenient) {
    // Blank lines before a record, lines without '=', unknown keys and "client" for the
    // user; the stream's end ends the last record without an empty line.
    MemoryStream in("\r\n  \r\nnoise\r\n  HOST =  a.example \r\nclient = Bob\r\nfuture = 1\r\n"
                    "connects = 3.0\r\n\r\n\r\nhost = b.example\r\nuser = 127.0.0.9\r\nread = 5:5");
    TrafficRecord record;
    record.date.set(2026, 1, 5);
    ASSERT_TRUE(record.read(in));
    EXPECT_EQ(record.host, "a.example");
    EXPECT_EQ(record.user, "bob");
    EXPECT_EQ(record.connects, 3);
    EXPECT_EQ(record.date.day, 5) << "the date stays";
    ASSERT_TRUE(record.read(in));
    EXPECT_EQ(record.host, "b.example");
    EXPECT_EQ(record.user, "") << "a local user is stored empty";
    EXPECT_EQ(record.connects, 0);
    EXPECT_EQ(record.bytes_read.total, 5);
    EXPECT_FALSE(record.read(in));
    EXPECT_TRUE(record.host.empty());

    MemoryStream blank("\r\n\r\nno key here\r\n");
    EXPECT_FALSE(record.read(blank));
}

TEST(TrafficRecord, UsersAreLocalOrStoredInLowerCase) {
    const struct {
        const char* user;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"", "", "localhost"},
        {"127.0.0.1", "", "localhost"},
        {"127.0.0.254", "", "localhost"},
        {"localhost", "", "localhost"},
        {"LocalHost", "localhost", "localhost"},
        {"127.0.1.1", "127.0.1.1", "127.0.1.1"},
        {"Alice", "alice", "alice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(stored_user_text(c.user), c.stored);
        TrafficRecord record;
        record.user = stored_user_text(c.user);
        EXPECT_EQ(record.user_display_text(), c.shown);
    }
}

TEST(TrafficRecord, MergeAddsCountsAndTakesTheLastCategoryGiven) {
    TrafficRecord a;
    a.category = "news";
    a.connects = 1;
    a.bytes_read = counters({{9, 10}});
    TrafficRecord b;
    b.connects = 2;
    b.bytes_read = counters({{9, 5}, {10, 1}});
    b.bytes_written = counters({{11, 3}});
    a.merge(b);
    EXPECT_EQ(a.category, "news") << "an empty category changes nothing";
    EXPECT_EQ(a.connects, 3);
    EXPECT_EQ(a.bytes_read, counters({{9, 15}, {10, 1}}));
    EXPECT_EQ(a.bytes_written, counters({{11, 3}}));
    b.category = "sport";
    a.merge(b);
    EXPECT_EQ(a.category, "sport");
}

TEST(TrafficRecord, ControlBytesInNamesCannotForgeLines) {
    // A host or user percent-decoded from a request may carry CR LF.
    TrafficRecord record;
    record.host = "evil.example\r\nhost = forged.example";
    record.user = "bob\nconnects = 99";
    record.category = "a\tb";
    record.connects = 1;
    const std::string text = written(record);
    EXPECT_EQ(text.find("\r\nhost = forged"), std::string::npos) << text;
    MemoryStream in(text);
    TrafficRecord back;
    ASSERT_TRUE(back.read(in));
    EXPECT_EQ(back.host, "evil.example__host = forged.example");
    EXPECT_EQ(back.user, "bob_connects = 99");
    EXPECT_EQ(back.category, "a_b");
    EXPECT_EQ(back.connects, 1);
    EXPECT_FALSE(back.read(in)) << "one record only";
    EXPECT_EQ(traffic_name_text(std::string("a\0b\x7f" "c", 5)), "a_b_c");
}

}  // namespace
}  // namespace kelp
