// The form cache: only declared fields take values, the file written and read back (values
// with ':', fields never set, users without a name, pages too old), texts that could break
// the file's lines, a broken file, its bounds, and open and close with the save task.
#include "filtering/forms/form_cache.h"

#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/time/date_text.h"
#include "support/capture_log.h"
#include "support/calendar_day.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::local_time_text;
using test::write_file;

constexpr long long kDay = 86400;

std::time_t start_time() {
    return test::local_seconds(2031, 3, 14, 12, 0, 0);
}

const Url kPage("http://www.example.com/search/form.html?x=1");

class FormCacheTest : public ::testing::Test {
protected:
    // A timer that ticks only when the test moves its clock, and a cache on the test's time.
    FormCacheTest()
        : timer([this] { return timer_ms; }, false), cache(&timer, [this] { return now; }) {}

    std::string path() const { return scratch.file("formcache"); }

    std::string value_of(std::string_view user, const Url& url, std::string_view field) {
        std::string value;
        return cache.get(user, url, field, value) ? value : "(none)";
    }

    ScratchDirectory scratch;
    std::uint32_t timer_ms = 0;
    std::time_t now = start_time();
    TimerService timer;
    FormCache cache;
};

TEST_F(FormCacheTest, OnlyDeclaredFieldsTakeValuesAndEmptyValuesAnswerNothing) {
    cache.set("", kPage, "q", "shoes");
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    EXPECT_FALSE(cache.dirty());
    cache.declare_field("", kPage, "q");
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    EXPECT_FALSE(cache.dirty());
    cache.set("", kPage, "q", "shoes");
    EXPECT_TRUE(cache.dirty());
    EXPECT_EQ(value_of("", kPage, "q"), "shoes");
    // The page is its host and path: another query or scheme is the same page, another path not.
    EXPECT_EQ(value_of("", Url("https://www.example.com:8080/search/form.html"), "q"), "shoes");
    EXPECT_EQ(value_of("", Url("http://www.example.com/search/other.html"), "q"), "(none)");
    // Declaring again keeps the value; an empty one answers nothing.
    cache.declare_field("", kPage, "q");
    EXPECT_EQ(value_of("", kPage, "q"), "shoes");
    cache.set("", kPage, "q", "");
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    // Users keep their own values of the same page.
    cache.declare_field("ann", kPage, "q");
    cache.declare_field("bob", kPage, "q");
    cache.set("ann", kPage, "q", "boots");
    cache.set("bob", kPage, "q", "hats");
    EXPECT_EQ(value_of("ann", kPage, "q"), "boots");
    EXPECT_EQ(value_of("bob", kPage, "q"), "hats");
}

TEST_F(FormCacheTest, TheFileIsWrittenAsItsLinesAndReadBack) {
    cache.open(path());
    cache.declare_field("", kPage, "q");
    cache.set("", kPage, "q", "shoes");
    cache.declare_field("ann", kPage, "when");
    cache.set("ann", kPage, "when", "12:30: sharp");
    cache.declare_field("ann", kPage, "never-set");
    cache.declare_field("ann", Url("http://other.org/"), "also-never-set");
    ASSERT_TRUE(cache.save());
    EXPECT_FALSE(cache.dirty());
    const std::string time = local_time_text(now);
    EXPECT_EQ(read_file(path()),
              "user = \r\npage = www.example.com/search/form.html\r\ntime = " + time +
                  "\r\nwhat = q:shoes\r\n"
                  "user = ann\r\npage = www.example.com/search/form.html\r\ntime = " + time +
                  "\r\nwhat = when:12:30: sharp\r\n");
    // A restart: the values come back, fields that were never set do not.
    cache.close();
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    cache.open(path());
    EXPECT_EQ(value_of("", kPage, "q"), "shoes");
    EXPECT_EQ(value_of("ann", kPage, "when"), "12:30: sharp");
    cache.set("ann", kPage, "never-set", "x");
    EXPECT_EQ(value_of("ann", kPage, "never-set"), "(none)");
    EXPECT_FALSE(cache.dirty());
}

TEST_F(FormCacheTest, LoadTakesWhatLinesOfKnownPagesOfTheLastTwoMonths) {
    write_file(path(),
               "what = before:any user\r\n"
               "user = ann\r\n"
               "what = before:any page\r\n"
               "page = example.com/a\r\n"
               "time = " + local_time_text(now - 61 * kDay) + "\r\n"
               "what = kept:61 days\r\n"
               "  WHAT  =  spaced name : value:with:colons  \r\n"
               "what = no colon\r\n"
               "what = :no name\r\n"
               "no equals sign\r\n"
               "other = ignored\r\n"
               "page = example.com/old\r\n"
               "time = " + local_time_text(now - 63 * kDay) + "\r\n"
               "what = old:63 days\r\n"
               "page = example.com/future\r\n"
               "time = " + local_time_text(now + kDay) + "\r\n"
               "what = future:tomorrow\r\n"
               "page = example.com/bad-time\r\n"
               "time = last week\r\n"
               "what = bad:time\r\n"
               "page = example.com/no-time\r\n"
               "what = untimed:now\r\n"
               "user = bob\r\n"
               "what = bob-before-page:x\r\n");
    cache.open(path());
    EXPECT_EQ(cache.page_count(), 2u);
    EXPECT_EQ(value_of("ann", Url("http://example.com/a"), "kept"), "61 days");
    EXPECT_EQ(value_of("ann", Url("http://example.com/a"), "spaced name"), " value:with:colons");
    EXPECT_EQ(value_of("ann", Url("http://example.com/no-time"), "untimed"), "now");
    EXPECT_EQ(value_of("ann", Url("http://example.com/old"), "old"), "(none)");
    EXPECT_EQ(value_of("ann", Url("http://example.com/future"), "future"), "(none)");
    EXPECT_EQ(value_of("ann", Url("http://example.com/bad-time"), "bad"), "(none)");
    EXPECT_FALSE(cache.dirty());
    // A page loaded without a time counts as seen at load time; the 61-day page ages out of
    // the next save two days on.
    now += 2 * kDay;
    cache.declare_field("ann", Url("http://example.com/no-time"), "untimed");
    cache.set("ann", Url("http://example.com/no-time"), "untimed", "later");
    ASSERT_TRUE(cache.save());
    const std::string saved = read_file(path());
    EXPECT_EQ(saved.find("example.com/a\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("what = untimed:later"), std::string::npos) << saved;
    EXPECT_EQ(cache.page_count(), 1u);
}

TEST_F(FormCacheTest, TextsThatWouldBreakTheFilesLinesAreNotTaken) {
    cache.open(path());
    const Url planted("http://example.com/a%0D%0Auser%20=%20bob");
    cache.declare_field("", planted, "q");
    cache.declare_field("", kPage, "q\r\nuser = bob");
    cache.declare_field("", kPage, "q");
    cache.set("", kPage, "q", "x\r\nuser = bob\r\nwhat = q:planted");
    EXPECT_EQ(cache.page_count(), 1u);
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    // Names and values over their limits are not taken either.
    cache.declare_field("", kPage, std::string(FormCache::kMaxNameSize + 1, 'n'));
    cache.set("", kPage, "q", std::string(FormCache::kMaxValueSize + 1, 'v'));
    EXPECT_EQ(value_of("", kPage, "q"), "(none)");
    cache.set("", kPage, "q", std::string(FormCache::kMaxValueSize, 'v'));
    EXPECT_EQ(value_of("", kPage, "q"), std::string(FormCache::kMaxValueSize, 'v'));
}

TEST_F(FormCacheTest, ABrokenFileIsReportedAndGivesAnEmptyCache) {
    test::LogCapture log;
    write_file(path(), std::string("user = ann\r\npage = example.com/\r\nwhat = q:") + '\0' + "x\r\n");
    cache.open(path());
    EXPECT_EQ(cache.page_count(), 0u);
    EXPECT_TRUE(log.has_line_ending("Form cache " + path() + " not loaded, starting empty: it holds NUL bytes"));
    // The path is a folder: reported the same way, and saving into it fails with a line too.
    cache.close();
    std::filesystem::create_directory(scratch.file("folder"));
    cache.open(scratch.file("folder"));
    EXPECT_TRUE(log.has_line_ending("Form cache " + scratch.file("folder") +
                                    " not loaded, starting empty: it is not a regular file"));
    cache.declare_field("", kPage, "q");
    cache.set("", kPage, "q", "shoes");
    EXPECT_FALSE(cache.save());
    EXPECT_TRUE(log.has_line_ending("Error saving form cache to " + scratch.file("folder")));
    // What could not be saved stays changed, for the next pass.
    EXPECT_TRUE(cache.dirty());
    EXPECT_EQ(value_of("", kPage, "q"), "shoes");
}

TEST_F(FormCacheTest, ItsBoundsDropPagesWithoutValuesFirstThenTheOldest) {
    const Url kept("http://kept.example/");
    cache.declare_field("ann", kept, "q");
    cache.set("ann", kept, "q", "value");
    now += 1;
    for (std::size_t i = 0; i < FormCache::kMaxPages + 10; ++i)
        cache.declare_field("ann", Url("http://example.com/" + std::to_string(i)), "q");
    EXPECT_LE(cache.page_count(), FormCache::kMaxPages);
    EXPECT_EQ(value_of("ann", kept, "q"), "value");
    // Pages with values, one after the other: the oldest go.
    for (std::size_t i = 0; i < FormCache::kMaxPages + 10; ++i) {
        now += 1;
        const Url page("http://valued.example/" + std::to_string(i));
        cache.declare_field("ann", page, "q");
        cache.set("ann", page, "q", "v");
    }
    EXPECT_LE(cache.page_count(), FormCache::kMaxPages);
    EXPECT_EQ(value_of("ann", kept, "q"), "(none)");
    EXPECT_EQ(value_of("ann", Url("http://valued.example/" + std::to_string(FormCache::kMaxPages + 9)), "q"), "v");
    // Fields per page, and bytes in all.
    for (std::size_t i = 0; i < FormCache::kMaxFields + 10; ++i) cache.declare_field("ann", kPage, "f" + std::to_string(i));
    cache.set("ann", kPage, "f" + std::to_string(FormCache::kMaxFields + 5), "v");
    EXPECT_EQ(value_of("ann", kPage, "f" + std::to_string(FormCache::kMaxFields + 5)), "(none)");
    const std::string big(FormCache::kMaxValueSize, 'b');
    for (std::size_t i = 0; i < 2 * FormCache::kMaxBytes / FormCache::kMaxValueSize; ++i) {
        const Url page("http://big.example/" + std::to_string(i % 3000));
        cache.declare_field("ann", page, "f" + std::to_string(i));
        cache.set("ann", page, "f" + std::to_string(i), big);
    }
    EXPECT_LE(cache.byte_count(), FormCache::kMaxBytes);
    EXPECT_LE(cache.page_count(), FormCache::kMaxPages);
}

TEST_F(FormCacheTest, OpenSchedulesTheSaveTaskWhichWritesOnlyWhatChanged) {
    cache.open(path());
    EXPECT_EQ(timer.task_count(), 1u);
    EXPECT_EQ(cache.path(), path());
    cache.declare_field("", kPage, "q");
    // Nothing changed yet: a period passes without a file.
    timer_ms += FormCache::kSavePeriodMs;
    timer.tick();
    EXPECT_FALSE(std::filesystem::exists(path()));
    cache.set("", kPage, "q", "shoes");
    timer_ms += FormCache::kSavePeriodMs;
    EXPECT_TRUE(timer.tick());
    EXPECT_NE(read_file(path()).find("what = q:shoes"), std::string::npos);
    EXPECT_FALSE(cache.dirty());
    // Close saves once more and stops the task; the entries go with it.
    cache.set("", kPage, "q", "boots");
    cache.close();
    EXPECT_EQ(timer.task_count(), 0u);
    EXPECT_EQ(cache.path(), "");
    EXPECT_EQ(cache.page_count(), 0u);
    EXPECT_NE(read_file(path()).find("what = q:boots"), std::string::npos);
    // Closed, nothing is saved.
    EXPECT_FALSE(cache.save());
    cache.open("");
    EXPECT_EQ(timer.task_count(), 0u);
}

}  // namespace
}  // namespace kelp
