// The traffic collector over fixture day files: the seven groupings, the sort by traffic,
// the host, user and category selections, day and range loading, and the cursor.
#include "engine/traffic/traffic_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/traffic/traffic_files.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/streams/memory_stream.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::ScratchDirectory;
using test::write_file;

// Categories of hosts as the category database would give them, installed for a test.
class HostCategories : public CategoryLookup {
public:
    HostCategories(std::initializer_list<std::pair<const std::string, std::string>> categories)
        : categories_(categories) {
        set_category_lookup(this);
    }
    ~HostCategories() override { set_category_lookup(nullptr); }
    std::string category_of_host(std::string_view host) override {
        const auto found = categories_.find(std::string(host));
        return found == categories_.end() ? std::string() : found->second;
    }

private:
    std::map<std::string, std::string> categories_;
};

Date day(int year, int month, int d) {
    Date date;
    date.set(year, month, d);
    return date;
}

// One record's lines: bytes read at hour 9 and written at hour 10.
std::string record_text(const std::string& host, const std::string& user, double read,
                        double written, const std::string& category = "", int connects = 1) {
    TrafficRecord record;
    record.host = host;
    record.user = user;
    record.category = category;
    record.connects = connects;
    record.bytes_read.add(9, read);
    record.bytes_written.add(10, written);
    MemoryStream out;
    record.write(out);
    return out.text();
}

// "host|user|category|read|written|connects" per record, in the collector's order.
std::vector<std::string> rows(const TrafficCollector& collector) {
    std::vector<std::string> out;
    TrafficCursor cursor(collector);
    TrafficRecord record;
    while (cursor.next(record)) {
        out.push_back(record.host + "|" + record.user + "|" + record.category + "|" +
                      traffic_number_text(record.bytes_read.total) + "|" +
                      traffic_number_text(record.bytes_written.total) + "|" +
                      traffic_number_text(record.connects));
    }
    return out;
}

class TrafficCollectorTest : public ::testing::Test {
protected:
    void write_day(const Date& date, const std::string& text) {
        write_file(traffic_file_path(folder.path().string(), date), text);
    }
    std::string dir() const { return folder.path().string(); }

    ScratchDirectory folder;
};

TEST_F(TrafficCollectorTest, LoggerGroupingMergesHostAndUserWhileReading) {
    TrafficCollector collector(TrafficGrouping::host_then_user);
    MemoryStream in(record_text("b.example", "", 10, 1) + record_text("a.example", "bob", 20, 2) +
                    record_text("b.example", "", 5, 1, "news") + record_text("a.example", "", 1, 1) +
                    record_text("b.example", "alice", 7, 7));
    ASSERT_TRUE(collector.read_file(in, day(2026, 3, 4)));
    EXPECT_EQ(rows(collector),
              (std::vector<std::string>{"a.example|||1|1|1", "a.example|bob||20|2|1",
                                        "b.example||news|15|2|2", "b.example|alice||7|7|1"}));
    EXPECT_EQ(collector.at(0).date, day(2026, 3, 4));
    EXPECT_EQ(collector.at(2).category, "news");
    EXPECT_EQ(collector.at(2).bytes_read.hourly[9], 15);

    // Reading the same file again doubles every count: nothing is cleared.
    MemoryStream again(in.text());
    collector.read_file(again, Date());
    EXPECT_EQ(rows(collector)[2], "b.example||news|30|4|4");
}

TEST_F(TrafficCollectorTest, AddConnectionCountsOneHandOverAtItsHour) {
    TrafficCollector collector(TrafficGrouping::host_then_user);
    collector.add_connection(9, "a.example", "Bob", "", 100, 10);
    collector.add_connection(10, "a.example", "bob", "news", 50, 0);
    collector.add_connection(10, "a.example", "127.0.0.1", "", 0, 1);
    ASSERT_EQ(collector.size(), 2u);
    const TrafficRecord& bob = collector.at(1);
    EXPECT_EQ(bob.user, "bob");
    EXPECT_EQ(bob.connects, 2);
    EXPECT_EQ(bob.category, "news");
    EXPECT_EQ(bob.bytes_read.hourly[9], 100);
    EXPECT_EQ(bob.bytes_read.hourly[10], 50);
    EXPECT_EQ(collector.at(0).user, "") << "a local user is stored empty";
}

TEST_F(TrafficCollectorTest, GroupingsAndTheSortByTraffic) {
    HostCategories categories({{"www.news.example", "news"}, {"cdn.news.example", "news"},
                               {"shop.example", "shopping"}});
    write_day(day(2026, 3, 1), record_text("www.news.example", "bob", 100, 10) +
                                   record_text("shop.example", "", 5, 5));
    write_day(day(2026, 3, 2), record_text("cdn.news.example", "alice", 1000, 0) +
                                   record_text("shop.example", "bob", 1, 1) +
                                   record_text("10.0.0.1", "", 3, 0, "intranet"));
    const struct {
        TrafficGrouping grouping;
        TrafficSort sort;
        std::vector<std::string> rows;
    } cases[] = {
        {TrafficGrouping::host, TrafficSort::none,
         {"10.0.0.1||intranet|3||1", "cdn.news.example|alice|news|1000||1", "shop.example||shopping|6|6|2",
          "www.news.example|bob|news|100|10|1"}},
        {TrafficGrouping::host, TrafficSort::by_traffic,
         {"cdn.news.example|alice|news|1000||1", "www.news.example|bob|news|100|10|1",
          "shop.example||shopping|6|6|2", "10.0.0.1||intranet|3||1"}},
        // A merged record keeps the host and user of its first one.
        {TrafficGrouping::domain, TrafficSort::none,
         {"10.0.0.1||intranet|3||1", "www.news.example|bob|news|1100|10|2",
          "shop.example||shopping|6|6|2"}},
        {TrafficGrouping::date, TrafficSort::none,
         {"www.news.example|bob|news|105|15|2", "cdn.news.example|alice|intranet|1004|1|3"}},
        // Merged by host while reading, each host given its category, then by category.
        {TrafficGrouping::category, TrafficSort::none,
         {"10.0.0.1||intranet|3||1", "cdn.news.example|alice|news|1100|10|2",
          "shop.example||shopping|6|6|2"}},
        {TrafficGrouping::user, TrafficSort::none,
         {"shop.example||intranet|8|5|2", "cdn.news.example|alice|news|1000||1",
          "www.news.example|bob|news|101|11|2"}},
        {TrafficGrouping::none, TrafficSort::none, {"www.news.example|bob|intranet|1109|16|5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.grouping));
        TrafficCollector collector(c.grouping, c.sort);
        load_traffic_range(dir(), day(2026, 3, 1), day(2026, 3, 2), collector);
        collector.finish();
        EXPECT_EQ(rows(collector), c.rows);
    }
}

TEST_F(TrafficCollectorTest, CategoryGroupingKeepsItsCategoryAfterReading) {
    // The 10.0.0.1 record keeps "intranet" from its file: only empty categories are looked up.
    HostCategories categories({{"10.0.0.1", "ignored"}});
    write_day(day(2026, 3, 2), record_text("10.0.0.1", "", 3, 0, "intranet") +
                                   record_text("10.0.0.2", "", 4, 0, "intranet"));
    TrafficCollector collector(TrafficGrouping::category);
    collector.load_day(dir(), day(2026, 3, 2));
    EXPECT_EQ(collector.size(), 2u) << "merged by host while reading";
    collector.finish();
    EXPECT_EQ(rows(collector), std::vector<std::string>{"10.0.0.1||intranet|7||2"});
}

TEST_F(TrafficCollectorTest, LoadAnalysisSumsTheHoursOfEveryDay) {
    write_day(day(2026, 3, 1), record_text("a.example", "", 100, 10));
    write_day(day(2026, 3, 3), record_text("b.example", "bob", 50, 5));
    TrafficCollector collector(TrafficGrouping::none);
    load_traffic_range(dir(), day(2026, 3, 1), day(2026, 3, 3), collector);
    collector.finish();
    ASSERT_EQ(collector.size(), 1u);
    EXPECT_EQ(collector.at(0).bytes_read.hourly[9], 150);
    EXPECT_EQ(collector.at(0).bytes_written.hourly[10], 15);
    EXPECT_EQ(collector.at(0).connects, 2);
}

TEST_F(TrafficCollectorTest, SelectionsOfHostsUsersAndCategories) {
    HostCategories categories({{"www.news.example", "news"}});
    write_day(day(2026, 3, 1), record_text("www.news.example", "bob", 1, 0) +
                                   record_text("shop.example", "", 2, 0) +
                                   record_text("ads.example", "alice", 4, 0, "ads") +
                                   record_text("shop.example", "bob", 8, 0));
    const struct {
        const char* hosts;
        const char* exclude_hosts;
        const char* users;
        const char* exclude_users;
        const char* categories;
        const char* exclude_categories;
        std::vector<std::string> rows;
    } cases[] = {
        {"", "", "", "", "", "", {"ads.example|alice|ads|4||1", "shop.example|||2||1",
                                  "shop.example|bob||8||1", "www.news.example|bob|news|1||1"}},
        {"*.example", "ads.example", "", "", "", "", {"shop.example|||2||1", "shop.example|bob||8||1",
                                                      "www.news.example|bob|news|1||1"}},
        {"shop.example", "", "", "", "", "", {"shop.example|||2||1", "shop.example|bob||8||1"}},
        // "localhost" selects the records of local users, stored with the empty user.
        {"", "", "localhost", "", "", "", {"shop.example|||2||1"}},
        {"", "", "*", "Bob", "", "", {"ads.example|alice|ads|4||1", "shop.example|||2||1"}},
        // The news record has no category in the file: it passes the add and is decided
        // when finishing, after its host's category was looked up.
        {"", "", "", "", "news;ads", "", {"ads.example|alice|ads|4||1", "www.news.example|bob|news|1||1"}},
        {"", "", "", "", "?", "", {"shop.example|||2||1", "shop.example|bob||8||1"}},
        {"", "", "", "", "*", "ads", {"shop.example|||2||1", "shop.example|bob||8||1",
                                      "www.news.example|bob|news|1||1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hosts) + "/" + c.users + "/" + c.categories);
        TrafficCollector collector(TrafficGrouping::host_then_user);
        if (*c.hosts || *c.exclude_hosts) collector.set_hosts(c.hosts, c.exclude_hosts);
        collector.users().set(c.users, c.exclude_users);
        collector.categories().set(c.categories, c.exclude_categories);
        collector.load_day(dir(), day(2026, 3, 1));
        collector.finish();
        EXPECT_EQ(rows(collector), c.rows);
    }
}

TEST_F(TrafficCollectorTest, DaysAndRangesOfDays) {
    write_day(day(2026, 3, 1), record_text("a.example", "", 1, 0));
    write_day(day(2026, 3, 2), record_text("a.example", "", 2, 0));
    write_day(day(2026, 4, 1), record_text("a.example", "", 4, 0));
    // Names the listing passes over: not eight digits, an impossible month, a folder.
    write_file(dir() + "/traffic2026030", record_text("a.example", "", 100, 0));
    write_file(dir() + "/traffic20261301", record_text("a.example", "", 100, 0));
    write_file(dir() + "/traffic20260303.part", record_text("a.example", "", 100, 0));
    std::filesystem::create_directory(dir() + "/traffic20260304");

    TrafficCollector collector(TrafficGrouping::host);
    const struct {
        Date start;
        Date end;
        double read;  // 0: no record
    } cases[] = {
        {day(2026, 3, 1), day(2026, 3, 1), 1},
        {day(2026, 3, 5), day(2026, 3, 5), 0},
        {day(2026, 3, 1), day(2026, 3, 31), 3},
        {day(2026, 3, 2), day(2026, 4, 1), 6},
        // A range over every year opens only the files that exist.
        {day(1, 1, 1), day(9999, 12, 31), 7},
        {day(2026, 4, 1), day(2026, 3, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start.year) + "-" + std::to_string(c.end.year) + " " +
                     std::to_string(c.read));
        // Each load starts from an empty collector.
        collector.add_connection(9, "a.example", "", "", 1000, 0);
        load_traffic_range(dir(), c.start, c.end, collector);
        collector.finish();
        if (c.read == 0) {
            EXPECT_TRUE(collector.empty());
        } else {
            ASSERT_EQ(collector.size(), 1u);
            EXPECT_EQ(collector.at(0).bytes_read.total, c.read);
        }
    }
    EXPECT_FALSE(collector.load_day(dir(), day(2026, 3, 9)));
}

TEST_F(TrafficCollectorTest, FinishingAgainAfterMoreAddsRegroupsAndResorts) {
    TrafficCollector collector(TrafficGrouping::host, TrafficSort::by_traffic);
    collector.add_connection(1, "a.example", "", "", 10, 0);
    collector.add_connection(1, "b.example", "", "", 20, 0);
    collector.finish();
    EXPECT_EQ(rows(collector), (std::vector<std::string>{"b.example|||20||1", "a.example|||10||1"}));
    collector.add_connection(1, "a.example", "", "", 15, 0);
    collector.finish();
    EXPECT_EQ(rows(collector), (std::vector<std::string>{"a.example|||25||2", "b.example|||20||1"}));
    collector.clear();
    EXPECT_TRUE(collector.empty());
}

}  // namespace
}  // namespace kelp
