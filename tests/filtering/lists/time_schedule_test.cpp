/*
 * Checks a weekly schedule from its text to its answers: parse reads entries made of day ranges
 * and time ranges, to_text writes them in a normal form, and is_active tells whether some entry
 * covers a weekday and minute. Both ends of a range belong to it, and a range may wrap over the
 * end of the week or over midnight. A schedule without entries is active at all times. That also
 * holds after a parse that failed at its first entry, since parse drops the earlier entries and
 * keeps only those read before the error.
 */
#include "filtering/lists/time_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp {
namespace {

using Range = TimeSchedule::Range;

// The order matters: the values, 0 for Sunday to 6 for Saturday, are compared with parsed ranges
// and passed to is_active as they are.
enum Day { kSun, kMon, kTue, kWed, kThu, kFri, kSat };

// Minutes since midnight: 22:00 is 1320, and the last minute of the day, 23:59, is 1439.
int at(int hour, int minute) { return hour * 60 + minute; }

struct ParseCase {
    const char* text;
    bool ok;
    // After a failed parse this is the text of the entries that were kept.
    const char* normal;  // to_text after parsing
};

TEST(TimeScheduleTest, ParsesAndWritesTheNormalForm) {
    // Two letters are enough for a day, one is not. A time without minutes means the full hour.
    // The digit runs near 4294967296, which is 2 to the power of 32, would wrap in 32 bits:
    // 4294967305 would turn into 9 and pass as an hour.
    const ParseCase cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {"Mon-Fri:9-17", true, "mon-fri: 9:00-17:00"},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", true, "mon-fri: 9:00-17:00; sat: 10:00-12:00"},
        {"tuesday, Thu", true, "tue,thu"},
        {"MO", true, "mon"},
        {"9:00-12:00", true, "9:00-12:00"},
        {"0:00-23:59", true, ""},
        {"8-17", true, "8:00-17:00"},
        {"22:00-6:00", true, "22:00-6:00"},
        {"fri-mon", true, "fri-mon"},
        {"sun-sat: 0:05, 1:30-2", true, "sun-sat: 0:05,1:30-2:00"},
        {"mon 9:00", true, "mon; 9:00"},  // two entries: Monday, and 9:00 every day
        {"mon;tue;", true, "mon; tue"},
        {"\tmon\r\n-\nwed :\n 9 : 30 - 10 ;  sat", true, "mon-wed: 9:30-10:00; sat"},
        {"mon, tue : 9, 12-13; 23:59", true, "mon,tue: 9:00,12:00-13:00; 23:59"},
        // A character that starts no entry ends the text without error.
        {"mon! tue", true, "mon"},
        {"!", true, ""},
        {"mon;;tue", true, "mon"},
        // Errors keep the entries read before them.
        {"mon: 24:00", false, ""},
        {"xyz", false, ""},
        {"mon-fri:", false, ""},
        {"mon-fri: ", false, ""},
        {"sat; mon: 9:60", false, "sat"},
        {"sat; mon: 9:", false, "sat"},
        {"sat; mon-", false, "sat"},
        {"sat; mon-9", false, "sat"},
        {"sat; mon,", false, "sat"},
        {"sat; mon, 9", false, "sat"},
        {"sat; 9-", false, "sat"},
        {"sat; 9,", false, "sat"},
        {"sat; m", false, "sat"},
        {"sat; 9:00-17:00, 25", false, "sat"},
        // A digit run saturates: it cannot wrap round into a valid hour or minute.
        {"mon: 4294967305", false, ""},
        {"mon: 99999999999999999999:00", false, ""},
        {"mon: 1:4294967296", false, ""},
        {"mon: 0009:0005", true, "mon: 9:05"},
    };
    for (const ParseCase& c : cases) {
        TimeSchedule schedule;
        EXPECT_EQ(schedule.parse(c.text), c.ok) << c.text;
        // Checked after failures too, because the entries before the error must survive: "sat;
        // mon: 9:60" leaves "sat".
        EXPECT_EQ(schedule.to_text(), c.normal) << c.text;
    }
}

TEST(TimeScheduleTest, KeepsTheRangesAsRead) {
    TimeSchedule schedule;
    ASSERT_TRUE(schedule.parse("tuesday, Thu; 22:00-6:00; fri-mon: 7"));
    ASSERT_EQ(schedule.entries().size(), 3u);
    // Listed days stay separate ranges of one day each, even where a single range could cover
    // them.
    EXPECT_EQ(schedule.entries()[0].days, (std::vector<Range>{{kTue, kTue}, {kThu, kThu}}));
    // An entry without times gets the whole day, and one without days, like the next, gets the
    // whole week.
    EXPECT_EQ(schedule.entries()[0].times, (std::vector<Range>{TimeSchedule::kWholeDay}));
    EXPECT_EQ(schedule.entries()[1].days, (std::vector<Range>{TimeSchedule::kWholeWeek}));
    // The ends are stored as read, 1320 and 360. A start greater than its end is what marks a
    // wrapping range, so they must not be swapped or split.
    EXPECT_EQ(schedule.entries()[1].times, (std::vector<Range>{{at(22, 0), at(6, 0)}}));
    EXPECT_EQ(schedule.entries()[2].days, (std::vector<Range>{{kFri, kMon}}));
    // A single time is a range whose two ends are equal, here 420, and so covers one minute.
    EXPECT_EQ(schedule.entries()[2].times, (std::vector<Range>{{at(7, 0), at(7, 0)}}));
}

TEST(TimeScheduleTest, ParseReplacesEarlierEntries) {
    TimeSchedule schedule;
    ASSERT_TRUE(schedule.parse("mon"));
    // The failed text still removes the Monday entry, which is why Tuesday noon is active
    // afterwards.
    EXPECT_FALSE(schedule.parse("xyz"));
    EXPECT_TRUE(schedule.empty());
    EXPECT_TRUE(schedule.is_active(kTue, at(12, 0)));
}

TEST(TimeScheduleTest, WholeWeekWholeDayEntryStaysBesideOthers) {
    // Written as nothing it would turn "always" into "Monday only".
    TimeSchedule schedule;
    ASSERT_TRUE(schedule.parse("0:00-23:59; mon"));
    EXPECT_TRUE(schedule.is_active(kTue, at(12, 0)));
    // Such an entry is written as nothing only when it stands alone, where an empty text means the
    // same.
    EXPECT_EQ(schedule.to_text(), "0:00-23:59; mon");
    TimeSchedule again;
    ASSERT_TRUE(again.parse(schedule.to_text()));
    EXPECT_EQ(again, schedule);
    EXPECT_TRUE(again.is_active(kTue, at(12, 0)));

    ASSERT_TRUE(schedule.parse("mon; sun-sat"));
    // In second place the all-covering entry is kept as well, here written by its days.
    EXPECT_EQ(schedule.to_text(), "mon; sun-sat");
}

struct ActiveCase {
    const char* schedule;
    int day;
    int minute;
    bool active;
};

TEST(TimeScheduleTest, ActiveAtChosenTimes) {
    // For "22:00-6:00" a minute is inside from 1320 on or up to 360, so 6:00 is active and 6:01,
    // minute 361, is not. Days wrap in the same way: "fri-mon" runs from 5 to 1 and covers 5, 6, 0
    // and 1.
    const ActiveCase cases[] = {
        {"", kSun, at(0, 0), true},
        {"", kSat, at(23, 59), true},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kWed, at(9, 0), true},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kWed, at(17, 0), true},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kWed, at(8, 59), false},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kWed, at(17, 1), false},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kSun, at(11, 0), false},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kSat, at(10, 30), true},
        {"mon-fri: 9:00-17:00; sat: 10:00-12:00", kSat, at(12, 1), false},
        {"9:00-12:00", kSun, at(9, 0), true},
        {"9:00-12:00", kThu, at(12, 0), true},
        {"9:00-12:00", kThu, at(12, 1), false},
        {"12:30", kThu, at(12, 30), true},
        {"12:30", kThu, at(12, 31), false},
        // Week wrap.
        {"fri-mon", kFri, at(0, 0), true},
        {"fri-mon", kSat, at(12, 0), true},
        {"fri-mon", kSun, at(23, 59), true},
        {"fri-mon", kMon, at(6, 0), true},
        {"fri-mon", kTue, at(12, 0), false},
        {"fri-mon", kThu, at(23, 59), false},
        {"sat-sun", kSat, at(1, 0), true},
        {"sat-sun", kSun, at(1, 0), true},
        {"sat-sun", kMon, at(1, 0), false},
        {"mon-sun", kWed, at(1, 0), true},
        // Midnight wrap: both ends belong to the range.
        {"22:00-6:00", kWed, at(23, 30), true},
        {"22:00-6:00", kWed, at(22, 0), true},
        {"22:00-6:00", kWed, at(0, 0), true},
        {"22:00-6:00", kWed, at(5, 0), true},
        {"22:00-6:00", kWed, at(6, 0), true},
        {"22:00-6:00", kWed, at(6, 1), false},
        {"22:00-6:00", kWed, at(12, 0), false},
        {"22:00-6:00", kWed, at(21, 59), false},
        // The time ranges hold for the entry's own days: the morning part of
        // a wrapping range is the morning of the same day.
        {"fri: 22:00-6:00", kFri, at(23, 30), true},
        {"fri: 22:00-6:00", kFri, at(5, 0), true},
        {"fri: 22:00-6:00", kSat, at(5, 0), false},
        {"fri: 22:00-6:00; sat: 0:00-6:00", kSat, at(5, 0), true},
        {"sat-sun: 23:00-1:00", kSun, at(0, 30), true},
        {"sat-sun: 23:00-1:00", kMon, at(0, 30), false},
        // Several ranges in one entry.
        {"mon,wed: 8, 12-13", kWed, at(8, 0), true},
        {"mon,wed: 8, 12-13", kWed, at(8, 1), false},
        {"mon,wed: 8, 12-13", kMon, at(12, 45), true},
        {"mon,wed: 8, 12-13", kTue, at(12, 45), false},
    };
    for (const ActiveCase& c : cases) {
        TimeSchedule schedule;
        // A fatal check, because a schedule left empty by a failed parse would answer active and
        // blur the result.
        ASSERT_TRUE(schedule.parse(c.schedule)) << c.schedule;
        EXPECT_EQ(schedule.is_active(c.day, c.minute), c.active)
            << c.schedule << " day " << c.day << " minute " << c.minute;
    }
}

TEST(TimeScheduleTest, ActivityOfADateTimeIgnoresSeconds) {
    TimeSchedule schedule;
    ASSERT_TRUE(schedule.parse("mon-fri: 9:00-17:00; sat: 10:00-12:00"));
    DateTime when;
    // 17:00:59 counts as minute 1020, the included end of the range. One second later it is minute
    // 1021 and outside.
    when.set(2007, 2, 7, 17, 0, 59);  // a Wednesday
    EXPECT_TRUE(schedule.is_active(when));
    when.set(2007, 2, 7, 17, 1, 0);
    EXPECT_FALSE(schedule.is_active(when));
    when.set(2007, 2, 11, 11, 0, 0);  // a Sunday
    EXPECT_FALSE(schedule.is_active(when));
    when.set(2007, 2, 10, 10, 30, 0);  // a Saturday
    EXPECT_TRUE(schedule.is_active(when));

    // Across the turn of a year: Monday 2007-12-31 and Tuesday 2008-01-01.
    ASSERT_TRUE(schedule.parse("sun-mon: 23:00-1:00"));
    // Monday belongs to "sun-mon", and 23:59 lies in the evening part of the wrapping time range.
    when.set(2007, 12, 31, 23, 59, 59);
    EXPECT_TRUE(schedule.is_active(when));
    // 0:30 fits the time range, but Tuesday is not one of the entry's days, and Monday's range
    // does not carry on into the next day.
    when.set(2008, 1, 1, 0, 30, 0);
    EXPECT_FALSE(schedule.is_active(when));

    TimeSchedule always;
    // With no entries the date does not matter, so a default one will do.
    EXPECT_TRUE(always.is_active(DateTime()));
}

TEST(TimeScheduleTest, ClearMakesItAlwaysActive) {
    TimeSchedule schedule;
    ASSERT_TRUE(schedule.parse("sat"));
    EXPECT_FALSE(schedule.is_active(kMon, 0));
    schedule.clear();
    // Monday was outside "sat". With the entry gone no restriction is left.
    EXPECT_TRUE(schedule.is_active(kMon, 0));
    EXPECT_EQ(schedule.to_text(), "");
}

}  // namespace
}  // namespace kelp
