// The dynamic block list: its keys, lookups by exact path and by blocked directory, the
// file written some ticks after a change and read back at the next open, purges by age
// while the list is crowded, its bound, and the records it never writes.
#include "filtering/blocks/dynamic_block_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filtering/blocks/block_keys.h"
#include "foundation/time/date_text.h"
#include "support/capture_log.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::write_file;

// The record's time is not set here. The tests that need old records move the list's own time with
// update_time() before they call add().
BlockRecord record_of(std::string_view filter, bool exact, BlockAction action = {}) {
    BlockRecord record;
    record.filter_name = filter;
    record.exact_path = exact;
    record.action = action;
    return record;
}

// Takes the seconds to go back, so a positive number gives a time in the past.
DateTime now_minus(long long seconds) {
    DateTime time;
    time.now();
    time.add_seconds(-seconds);
    return time;
}

constexpr long long kDay = 86400;

// The list holds the address of the timer, so the timer is declared first and outlives it. With a
// clock fixed at 0 and no ticking of its own, a save happens only when a test calls tick(), save()
// or close().
class DynamicBlockListTest : public ::testing::Test {
protected:
    // A timer that never ticks by itself: the tests tick the list.
    DynamicBlockListTest() : timer([] { return 0u; }, false), list(&timer) {}

    // The filter name of the record that holds for the URL and user; "-" when none.
    std::string found(std::string_view url, std::string_view user = "") {
        BlockRecord record;
        return list.lookup(Url(url), user, record) ? record.filter_name : "-";
    }
    // Nothing creates this file up front: it exists once a list has saved or a test has written
    // it.
    std::string path() const { return scratch.file("blockcache"); }

    test::ScratchDirectory scratch;
    TimerService timer;
    DynamicBlockList list;
};

// The host key is the user, a semicolon and the host in lower case, with the port added only when
// it is not the default. An explicit :80 therefore gives the same key as no port, while :8080
// makes a separate entry.
TEST(BlockKeys, UserHostPortAndPath) {
    EXPECT_EQ(block_host_key(Url("http://WWW.Example.com/x"), "bob"), "bob;www.example.com");
    EXPECT_EQ(block_host_key(Url("http://www.example.com:80/x"), ""), ";www.example.com");
    EXPECT_EQ(block_host_key(Url("http://www.example.com:8080/x"), ""), ";www.example.com:8080");
    // The path key is in lower case and ends before the first '&' or '?', so all queries to one
    // page share one key.
    EXPECT_EQ(block_path_key(Url("http://h/Dir/Page&a=1&b")), "/dir/page");
    EXPECT_EQ(block_path_key(Url("http://h/Dir/Page?a=1")), "/dir/page");
    // The directory runs up to and including the last slash; a path that is itself a directory is
    // returned unchanged, and one without a slash gives the root.
    EXPECT_EQ(url_directory_of("/a/b/c.html"), "/a/b/");
    EXPECT_EQ(url_directory_of("/a/"), "/a/");
    EXPECT_EQ(url_directory_of("page"), "/");
}

TEST_F(DynamicBlockListTest, LookupsByPathAndByBlockedDirectory) {
    // A record that is not exact blocks the directory of its URL, here /banners/. The closing
    // slash belongs to the key, which is why /banners2/x.gif below is not caught.
    list.add(Url("http://ads.example.com/banners/top.gif"), "bob", record_of("Directory", false));
    list.add(Url("http://shop.example.com/Download"), "", record_of("Exact", true));
    list.add(Url("http://shop.example.com/"), "", record_of("Home", true));
    list.add(Url("http://shop.example.com/cgi/run&session=1"), "", record_of("Amp", true));
    // Without a path and not exact, this covers everything on the host, unlike the exact "/" of
    // the record for shop.example.com.
    list.add(Url("http://whole.example.com"), "", record_of("Whole", false));
    list.add(Url("http://site.example.com:8080/x"), "", record_of("Port", true));

    struct Case {
        const char* url;
        const char* user;
        const char* filter;
    } cases[] = {
        {"http://ads.example.com/banners/top.gif", "bob", "Directory"},
        {"http://ads.example.com/banners/other/deep.png", "BOB", "-"},  // user names are exact
        {"http://ads.example.com/BANNERS/other.png", "bob", "Directory"},
        {"http://ads.example.com/banners2/x.gif", "bob", "-"},
        {"http://ads.example.com/banners/x.gif", "alice", "-"},
        {"http://ads.example.com:81/banners/x.gif", "bob", "-"},
        {"http://ads.example.com:80/banners/x.gif", "bob", "Directory"},
        {"http://shop.example.com/download", "", "Exact"},
        {"http://shop.example.com/downloads/x", "", "-"},  // a record of one path is that path only
        {"http://shop.example.com/download/x", "", "-"},
        {"http://shop.example.com/", "", "Home"},
        {"http://shop.example.com/other", "", "-"},  // an exact "/" is not the whole host
        {"http://shop.example.com/cgi/run&session=2", "", "Amp"},
        {"http://shop.example.com/cgi/run", "", "Amp"},
        {"http://shop.example.com/cgi/runner", "", "-"},
        {"http://whole.example.com/any/path.html", "", "Whole"},
        {"http://site.example.com:8080/x", "", "Port"},
        {"http://site.example.com/x", "", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.url, c.user), c.filter) << c.url << " for " << c.user;
    // The four entries are bob's ads host, the shop, the whole host and the site on port 8080. The
    // shop holds three of the six records, the others one each.
    EXPECT_EQ(list.host_count(), 4u);
    EXPECT_EQ(list.record_count(), 6u);

    // A later record for the same keys replaces the earlier one.
    list.add(Url("http://shop.example.com/download"), "", record_of("Again", true));
    // "/Download" and "/download" give the same path key, so this was a replacement and the count
    // stays at six.
    EXPECT_EQ(found("http://shop.example.com/download"), "Again");
    EXPECT_EQ(list.record_count(), 6u);

    // The shortest blocked directory answers.
    list.add(Url("http://deep.example.com/a/b/c/page"), "", record_of("Inner", false));
    list.add(Url("http://deep.example.com/a/page"), "", record_of("Outer", false));
    // Both /a/b/c/ and /a/ cover this path, and the search answers with the shorter. The outer
    // record was added second, so the order of adding does not decide it.
    EXPECT_EQ(found("http://deep.example.com/a/b/c/other"), "Outer");

    // Returns whether something was removed; removal goes by the filter name over all hosts and
    // users.
    EXPECT_TRUE(list.remove_filter("Directory"));
    EXPECT_FALSE(list.remove_filter("directory"));
    EXPECT_EQ(found("http://ads.example.com/banners/top.gif", "bob"), "-");
    // There were five hosts with deep.example.com. Bob's ads entry lost its only record and was
    // taken out with it, which leaves four.
    EXPECT_EQ(list.host_count(), 4u) << "the emptied entry went";
}

TEST_F(DynamicBlockListTest, SavesSomeTicksAfterAChangeAndLoadsTheFileAtOpen) {
    list.open(path());
    // Opening registers the one timer task that calls tick() in normal use; close() takes it away
    // again.
    EXPECT_EQ(timer.task_count(), 1u);
    list.add(Url("http://ads.example.com/x.gif"), "bob",
             record_of("Ads", true, BlockAction(BlockKind::redirect, "http://elsewhere.example/why.html")));
    // The first threshold is 5 ticks: four pass without a file and the fifth writes it. Each save
    // then raises the threshold by one, so steady changes are written less and less often.
    for (int tick = 1; tick < 5; ++tick) {
        list.tick();
        ASSERT_FALSE(std::filesystem::exists(path())) << "written at tick " << tick;
    }
    list.tick();
    ASSERT_TRUE(std::filesystem::exists(path())) << "written at the fifth tick";
    EXPECT_FALSE(list.is_modified());
    EXPECT_EQ(list.save_threshold(), 6u);

    // The next change waits one tick longer.
    list.add(Url("http://www.example.com:8080/"), "", record_of("Home", true));
    // Five ticks are not enough now; the sixth, below, saves.
    for (int tick = 1; tick < 6; ++tick) list.tick();
    EXPECT_TRUE(list.is_modified());
    list.tick();
    EXPECT_FALSE(list.is_modified());

    const std::string text = read_file(path());
    // The time is the current one and cannot be compared, so the record is checked in two pieces
    // around it. The second search starts at the offset of the first, so it cannot match something
    // earlier in the file.
    const std::size_t ads = text.find("user = bob\r\nurl = ads.example.com/x.gif\r\ntime = ");
    ASSERT_NE(ads, std::string::npos) << text;
    EXPECT_NE(
        text.find("\r\nfilter = Ads\r\naction = redirect:http://elsewhere.example/why.html\r\n\r\n", ads),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("user = \r\nurl = www.example.com:8080/\r\n"), std::string::npos) << text;

    list.close();
    EXPECT_EQ(timer.task_count(), 0u);
    // A second list on the same file shows what really went through it, since the first still has
    // its records in memory.
    DynamicBlockList again(&timer);
    again.open(path());
    BlockRecord record;
    ASSERT_TRUE(again.lookup(Url("http://ads.example.com/x.gif"), "bob", record));
    EXPECT_EQ(record.filter_name, "Ads");
    EXPECT_EQ(record.action, BlockAction(BlockKind::redirect, "http://elsewhere.example/why.html"));
    EXPECT_TRUE(record.exact_path);
    // An exact "/" stays exact across the file: it does not become the whole server.
    ASSERT_TRUE(again.lookup(Url("http://www.example.com:8080/"), "", record));
    EXPECT_TRUE(record.exact_path);
    EXPECT_FALSE(again.lookup(Url("http://www.example.com:8080/page"), "", record));
    // Reading records in is not a change, so an open alone does not lead to a rewrite of the file.
    EXPECT_FALSE(again.is_modified());
}

TEST_F(DynamicBlockListTest, LoadsWholeRecordsYoungerThanSevenDays) {
    // The dates are taken relative to the present because the list judges age by the real time;
    // fixed dates would make the test fail some days later.
    const std::string recent = format_date_time(now_minus(kDay));
    const std::string old = format_date_time(now_minus(8 * kDay));
    // Five records, of which only the first survives. Its unknown "noise" line is passed over
    // without harm to the rest. The others fail for want of a time, for an age of eight days, for
    // a URL without a path, and for want of the blank line that ends a record.
    write_file(path(), "user = bob\r\nurl = Dir.Example.com/ads/\r\ntime = " + recent +
                           "\r\nfilter = Dir\r\naction = disconnect\r\nnoise = 1\r\n\r\n"
                           "url = notime.example.com/x\r\nfilter = No time\r\n\r\n"
                           "user = \r\nurl = old.example.com/x\r\ntime = " +
                           old +
                           "\r\nfilter = Old\r\n\r\n"
                           "url = nopath.example.com\r\ntime = " +
                           recent +
                           "\r\nfilter = No path\r\n\r\n"
                           "user = \r\nurl = open.example.com/x\r\ntime = " +
                           recent + "\r\nfilter = Unended\r\n");
    list.open(path());
    EXPECT_EQ(list.record_count(), 1u);
    // The file has no field that says exact or not: a URL that ends in a slash, as /ads/ does, is
    // read back as a directory.
    EXPECT_EQ(found("http://dir.example.com/ads/deeper/x.gif", "bob"), "Dir") << "a directory record";
    EXPECT_EQ(found("http://notime.example.com/x"), "-");
    EXPECT_EQ(found("http://old.example.com/x"), "-");
    EXPECT_EQ(found("http://open.example.com/x"), "-");
    list.close();
    EXPECT_FALSE(list.is_modified());
}

TEST_F(DynamicBlockListTest, OldRecordsCountUntilASaveDropsThem) {
    list.open(path());
    // Records are stamped with the list's time and not with the clock, so this makes the next add
    // eight days old. Calling update_time() without an argument brings the list back to the
    // present for the second one.
    list.update_time(now_minus(8 * kDay));
    list.add(Url("http://old.example.com/x"), "", record_of("Old", true));
    list.update_time();
    list.add(Url("http://new.example.com/x"), "", record_of("New", true));
    // A lookup does not check the age. The record goes on blocking until save() purges it, and
    // then it is gone from memory as well as from the file.
    EXPECT_EQ(found("http://old.example.com/x"), "Old");
    ASSERT_TRUE(list.save());
    EXPECT_EQ(found("http://old.example.com/x"), "-");
    EXPECT_EQ(read_file(path()).find("old.example.com"), std::string::npos);
    EXPECT_NE(read_file(path()).find("new.example.com"), std::string::npos);
}

TEST_F(DynamicBlockListTest, ControlBytesStayInMemoryAndOutOfTheFile) {
    list.open(path());
    // A percent-coded CR LF in a blocked path must not plant a record for another site.
    const Url planted("http://evil.example.com/x%0d%0auser%20=%20%0d%0aurl%20=%20www.bank.example/");
    // Makes sure that the URL class really decoded the line end; otherwise the checks below would
    // pass without testing anything.
    ASSERT_NE(planted.path().find('\n'), std::string::npos);
    list.add(planted, "", record_of("Ads", true));
    // The rule covers the filter name too: one tab in it is enough to leave the record out.
    list.add(Url("http://ok.example.com/x"), "", record_of("Ads\tTab", true));
    list.add(Url("http://ok.example.com/y"), "", record_of("Fine", true));
    BlockRecord record;
    EXPECT_TRUE(list.lookup(planted, "", record));
    // Leaving records out is not a failure: the save reports success although only one of the
    // three was written.
    ASSERT_TRUE(list.save());
    const std::string text = read_file(path());
    EXPECT_EQ(text.find("evil"), std::string::npos) << text;
    EXPECT_EQ(text.find("bank"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tab"), std::string::npos) << text;
    EXPECT_NE(text.find("filter = Fine"), std::string::npos) << text;
    EXPECT_TRUE(list.lookup(planted, "", record)) << "still in memory";
}

TEST_F(DynamicBlockListTest, PurgesShortenTheAgeWhileTheListIsCrowded) {
    // All records get the same age of one day, so a purge pass takes either none or all of them,
    // and the result shows which age limit was reached.
    list.update_time(now_minus(kDay));
    for (int i = 0; i < 1500; ++i)
        list.add(Url("http://host" + std::to_string(i) + ".example.com/x"), "", record_of("F", true));
    list.update_time();
    // 7, 3.5 and 1.75 days keep every record; 0.875 days takes them all.
    EXPECT_TRUE(list.purge());
    EXPECT_EQ(list.host_count(), 0u);

    // 500 hosts are no crowd: nothing goes.
    DynamicBlockList few(&timer);
    few.update_time(now_minus(kDay));
    for (int i = 0; i < 500; ++i)
        few.add(Url("http://host" + std::to_string(i) + ".example.com/x"), "", record_of("F", true));
    few.update_time();
    // Below the crowd size the purge stops after its first pass at seven days, and records one day
    // old are kept.
    few.purge();
    EXPECT_EQ(few.host_count(), 500u);

    // Neither are 1000 hosts, but 100,001 records are.
    DynamicBlockList many(&timer);
    many.update_time(now_minus(kDay));
    // The loop includes 100000, so it adds 100,001 records. Taken modulo 1000 they fall on 1000
    // hosts, 100 on each and one more on host0, which keeps the host count out of the decision.
    for (int i = 0; i <= 100000; ++i)
        many.add(Url("http://host" + std::to_string(i % 1000) + ".example.com/" + std::to_string(i)), "",
                 record_of("F", true));
    many.update_time();
    EXPECT_EQ(many.record_count(), 100001u);
    many.purge();
    EXPECT_EQ(many.record_count(), 0u);
}

TEST_F(DynamicBlockListTest, TakesNoMoreThanItsBoundOfFreshRecords) {
    // Ten more than fit, all of them new, so no purge by age could make room. The extra ones are
    // refused and the earlier ones stay, as the lookup of path 0 shows.
    for (std::size_t i = 0; i < DynamicBlockList::kMaxRecords + 10; ++i)
        list.add(Url("http://flood.example.com/" + std::to_string(i)), "", record_of("F", true));
    EXPECT_EQ(list.record_count(), DynamicBlockList::kMaxRecords);
    EXPECT_EQ(found("http://flood.example.com/0"), "F");
    // A record already held is still replaced.
    list.add(Url("http://flood.example.com/0"), "", record_of("G", true));
    EXPECT_EQ(found("http://flood.example.com/0"), "G");
}

TEST_F(DynamicBlockListTest, AFailedSaveKeepsTheChangeAndLogsOneError) {
    const std::string blocked = scratch.file("not-a-folder");
    // A plain file stands where the folder would have to be, so nothing can be created below it.
    write_file(blocked, "");
    list.open(blocked + "/blockcache");
    list.add(Url("http://ads.example.com/x"), "", record_of("Ads", true));
    test::LogCapture log;
    EXPECT_FALSE(list.save());
    // The change stays marked, so it is not taken for saved and a later save can still write it.
    EXPECT_TRUE(list.is_modified());
    int errors = 0;
    // Adds one for each line that contains the marker, so a second error line for the same failure
    // would be noticed.
    for (const std::string& line : log.lines()) errors += line.find("ERROR: ") != std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.has_line_ending("ERROR: Error saving dynamic block list to " + blocked + "/blockcache"));
}

TEST_F(DynamicBlockListTest, ClearEmptiesTheListAndDeletesItsFile) {
    list.open(path());
    list.add(Url("http://ads.example.com/x"), "", record_of("Ads", true));
    ASSERT_TRUE(list.save());
    // This change is made after the save and only close() follows, so the list is closed with
    // something new to write.
    list.add(Url("http://ads.example.com/y"), "", record_of("Ads", true));
    list.close();
    ASSERT_TRUE(std::filesystem::exists(path()));
    // After close, as a reload does: the file of the last open goes.
    list.clear();
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_EQ(found("http://ads.example.com/x"), "-");
    EXPECT_EQ(list.record_count(), 0u);
}

}  // namespace
}  // namespace kelp
