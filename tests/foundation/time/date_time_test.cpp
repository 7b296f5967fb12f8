/*
 * Checks calendar arithmetic, comparison, conversion to and from epoch seconds, and the stopwatch.
 * The calendar tests share a fixture that pins the process time zone, because their expected
 * seconds depend on the UTC offset and on daylight saving. Day steps must follow the calendar,
 * while second steps follow elapsed time, and the two differ on days when the clocks change. The
 * stopwatch tests sleep for real and need no time zone, so they stay outside the fixture.
 */
#include "foundation/time/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/thread.h"
#include "foundation/time/clock.h"
#include "foundation/time/date_text.h"
#include "support/calendar_day.h"

namespace kelp {
namespace {

DateTime moment(int year, int month, int day_of_month, int hour, int minute, int second) {
    DateTime value;
    value.set(year, month, day_of_month, hour, minute, second);
    return value;
}

// Runs each test in a fixed time zone with daylight saving (central Europe:
// summer time from the last Sunday of March, 02:00, to the last Sunday of October).
class LocalTime : public ::testing::Test {
protected:
    // The old TZ value is copied before setenv replaces it, since the pointer from getenv may not
    // survive that call. The tzset call then makes the C library take up the new zone.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // A variable that was unset before is unset again instead of being left as an empty string, so
    // later tests in the same process see the environment they started with.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Holds no value when TZ was not set at all, which differs from being set to an empty string.
    std::optional<std::string> saved_;
};

TEST_F(LocalTime, WeekAndMonthBoundaries) {
    EXPECT_EQ(test::calendar_day(2007, 2, 11).day_of_week(), 0);
    EXPECT_EQ(test::calendar_day(2007, 2, 10).day_of_week(), 6);
    EXPECT_EQ(Date{}.day_of_week(), 0);

    // Weeks start on Monday although day_of_week counts Sunday as 0. Sunday 11 February therefore
    // goes back six days to the 5th, not forward to the 12th.
    EXPECT_EQ(first_day_of_week(test::calendar_day(2007, 2, 11)), test::calendar_day(2007, 2, 5));
    EXPECT_EQ(first_day_of_week(test::calendar_day(2007, 2, 5)), test::calendar_day(2007, 2, 5));
    EXPECT_EQ(first_day_of_week(test::calendar_day(2007, 2, 10)), test::calendar_day(2007, 2, 5));
    EXPECT_EQ(first_day_of_week(test::calendar_day(2007, 1, 3)), test::calendar_day(2007, 1, 1));
    // 1 January 2006 was a Sunday, so its week begins in the previous month and year.
    EXPECT_EQ(first_day_of_week(test::calendar_day(2006, 1, 1)), test::calendar_day(2005, 12, 26));

    EXPECT_EQ(last_day_of_month(test::calendar_day(2008, 2, 10)), test::calendar_day(2008, 2, 29));
    EXPECT_EQ(last_day_of_month(test::calendar_day(2007, 2, 10)), test::calendar_day(2007, 2, 28));
    EXPECT_EQ(last_day_of_month(test::calendar_day(2007, 12, 5)), test::calendar_day(2007, 12, 31));
    EXPECT_EQ(last_day_of_month(test::calendar_day(2007, 4, 30)), test::calendar_day(2007, 4, 30));
    // 2000 is divisible by 400 and is a leap year; 1900 is divisible by 100 but not by 400 and is
    // not.
    EXPECT_EQ(last_day_of_month(test::calendar_day(2000, 2, 1)), test::calendar_day(2000, 2, 29));
    EXPECT_EQ(last_day_of_month(test::calendar_day(1900, 2, 1)), test::calendar_day(1900, 2, 28));

    EXPECT_EQ(first_day_of_month(test::calendar_day(2007, 2, 10)), test::calendar_day(2007, 2, 1));
    EXPECT_EQ(first_day_of_year(test::calendar_day(2007, 2, 10)), test::calendar_day(2007, 1, 1));
    EXPECT_EQ(last_day_of_year(test::calendar_day(2007, 2, 10)), test::calendar_day(2007, 12, 31));
}

TEST_F(LocalTime, DayArithmeticCarriesIntoMonthAndYear) {
    EXPECT_EQ(test::calendar_day(2006, 12, 31).plus_days(1), test::calendar_day(2007, 1, 1));
    EXPECT_EQ(test::calendar_day(2007, 3, 1).plus_days(-1), test::calendar_day(2007, 2, 28));
    EXPECT_EQ(test::calendar_day(2008, 1, 1).plus_days(366), test::calendar_day(2009, 1, 1));
    EXPECT_EQ(test::calendar_day(2007, 2, 10).plus_days(0), test::calendar_day(2007, 2, 10));
    // Over both daylight-saving changes.
    EXPECT_EQ(test::calendar_day(2007, 3, 25).plus_days(1), test::calendar_day(2007, 3, 26));
    // 28 October has 25 local hours. Adding 86400 seconds to its midnight would reach only 23:00
    // on the same day.
    EXPECT_EQ(test::calendar_day(2007, 10, 28).plus_days(1), test::calendar_day(2007, 10, 29));
    // 25 March has 23 local hours, so taking 86400 seconds from the following midnight would land
    // at 23:00 on the 24th.
    EXPECT_EQ(test::calendar_day(2007, 3, 26).plus_days(-1), test::calendar_day(2007, 3, 25));

    Date date = test::calendar_day(2007, 2, 27);
    date.add_days(2);
    EXPECT_EQ(date, test::calendar_day(2007, 3, 1));

    // Far beyond any representable year: empty, never a wrapped field.
    EXPECT_TRUE(test::calendar_day(2007, 1, 1).plus_days(2147483647).is_empty());
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int, so
    // negating that literal would give a wider type.
    EXPECT_TRUE(test::calendar_day(2007, 1, 1).plus_days(-2147483647 - 1).is_empty());
}

TEST_F(LocalTime, Comparisons) {
    EXPECT_EQ(compare_dates(test::calendar_day(2007, 2, 8), test::calendar_day(2007, 2, 8)), 0);
    // The earlier date has the larger month and day, so the year has to decide first.
    EXPECT_EQ(compare_dates(test::calendar_day(2006, 12, 31), test::calendar_day(2007, 1, 1)), -1);
    EXPECT_EQ(compare_dates(test::calendar_day(2007, 3, 1), test::calendar_day(2007, 2, 28)), 1);
    EXPECT_EQ(compare_dates(test::calendar_day(2007, 2, 9), test::calendar_day(2007, 2, 8)), 1);
    EXPECT_TRUE(test::calendar_day(2007, 2, 7).is_before(test::calendar_day(2007, 2, 8)));
    EXPECT_FALSE(test::calendar_day(2007, 2, 8).is_before(test::calendar_day(2007, 2, 8)));

    EXPECT_EQ(compare_date_times(moment(2007, 2, 8, 9, 5, 3), moment(2007, 2, 8, 9, 5, 3)), 0);
    EXPECT_EQ(compare_date_times(moment(2007, 2, 8, 9, 5, 3), moment(2007, 2, 8, 9, 5, 4)), -1);
    EXPECT_EQ(compare_date_times(moment(2007, 2, 8, 10, 0, 0), moment(2007, 2, 8, 9, 59, 59)), 1);
    EXPECT_EQ(compare_date_times(moment(2007, 2, 9, 0, 0, 0), moment(2007, 2, 8, 23, 59, 59)), 1);
}

TEST_F(LocalTime, SecondsThroughTheCalendar) {
    DateTime value = moment(2006, 12, 31, 23, 59, 59);
    value.add_seconds(1);
    EXPECT_EQ(value, moment(2007, 1, 1, 0, 0, 0));
    value.add_seconds(-86400);
    EXPECT_EQ(value, moment(2006, 12, 31, 0, 0, 0));
    // From 2006-12-31 to 2106-12-31 there are 100 years of 365 days plus 24 leap days, as 2100 is
    // not a leap year. The extra 3661 seconds give 01:01:01. The LL suffix matters: 86400 * 365 *
    // 100 is 3153600000, beyond a 32-bit int.
    value.add_seconds(86400LL * 365 * 100 + 86400LL * 24 + 3661);
    EXPECT_EQ(value, moment(2106, 12, 31, 1, 1, 1));

    EXPECT_EQ(seconds_between(moment(2007, 2, 9, 0, 0, 0), moment(2007, 2, 8, 0, 0, 0)), 86400);
    EXPECT_EQ(seconds_between(moment(2007, 2, 8, 0, 0, 0), moment(2007, 2, 8, 0, 1, 0)), -60);
    // The spring-forward day has 23 local hours.
    EXPECT_EQ(seconds_between(moment(2007, 3, 26, 0, 0, 0), moment(2007, 3, 25, 0, 0, 0)), 82800);
}

TEST_F(LocalTime, ConversionToAndFromSeconds) {
    const DateTime winter = moment(2007, 2, 8, 9, 5, 3);
    const std::time_t seconds = datetime_to_time(winter);
    EXPECT_EQ(seconds, 1170921903);  // 08:05:03 UTC
    DateTime back;
    back.set_from_time(seconds);
    EXPECT_EQ(back, winter);

    back.set_from_time(1183280400);  // 2007-07-01 09:00:00 UTC, summer time
    EXPECT_EQ(format_date_time(back), "2007-07-01 11:00:00");

    // An empty date gives a zeroed tm, including tm_isdst. A real date carries -1 there, which
    // leaves it to mktime to work out whether summer time applies.
    const std::tm empty = date_to_tm(Date{});
    EXPECT_EQ(empty.tm_year, 0);
    EXPECT_EQ(empty.tm_mday, 0);
    EXPECT_EQ(empty.tm_isdst, 0);
    EXPECT_EQ(date_to_tm(test::calendar_day(2007, 2, 8)).tm_isdst, -1);
    const std::tm full = datetime_to_tm(winter);
    EXPECT_EQ(full.tm_hour, 9);
    EXPECT_EQ(full.tm_min, 5);
    EXPECT_EQ(full.tm_sec, 3);
}

TEST_F(LocalTime, NowIsARecentDate) {
    DateTime now;
    now.now();
    EXPECT_FALSE(now.is_empty());
    EXPECT_GE(now.year, 2024);
    // The two clock readings happen at different moments, so a second may tick over between them;
    // the margin of 2 allows for that.
    EXPECT_LE(std::llabs(static_cast<long long>(datetime_to_time(now) - std::time(nullptr))), 2);
}

TEST_F(LocalTime, ConversionsOnManyThreadsAgree) {
    // Each thread converts its own times; shared conversion data would mix them up.
    std::vector<std::thread> threads;
    // There is one slot for each thread and the vector is not resized afterwards, so the threads
    // write to separate elements without a lock. The slots are read only after all threads have
    // joined.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 500; ++i) {
                // Threads start 40 days apart and step by 3607 seconds, so minutes and seconds
                // change as well as hours. The last time of thread 6 falls on 27 October, just
                // before the night when an hour repeats. Other offsets could reach that hour,
                // where one local time stands for two instants and the round trip may not return
                // the same seconds.
                const std::time_t seconds = 1170921903 + t * 86400LL * 40 + i * 3607;
                DateTime value;
                value.set_from_time(seconds);
                if (datetime_to_time(value) != seconds) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

TEST(Stopwatch, CountsWhileRunning) {
    Stopwatch watch;
    sleep_ms(20);
    const std::uint64_t first = watch.elapsed_ms();
    EXPECT_GE(first, 20u);
    sleep_ms(5);
    EXPECT_GE(watch.elapsed_ms(), first + 5);
    // Starting again resets the count, so the new reading must fall below the earlier total.
    watch.start();
    EXPECT_LT(watch.elapsed_ms(), first + 5);

    // A stopwatch built with false does not run, so the sleep adds nothing.
    Stopwatch idle(false);
    sleep_ms(5);
    EXPECT_EQ(idle.elapsed_ms(), 0u);
    EXPECT_EQ(ticks_to_ms(1234), 1234u);
    EXPECT_EQ(ms_to_ticks(1234), 1234u);
}

}  // namespace
}  // namespace kelp
