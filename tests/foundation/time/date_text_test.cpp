/*
 * Checks the text form of dates and the lenient parser that reads numeric dates and the date
 * styles used in HTTP headers. The parsing table compares whole DateTime values built by a small
 * helper, and formats the parsed value only to explain a mismatch. Failure is signalled by an
 * empty value, so the failing rows expect a default-constructed DateTime.
 */
#include "foundation/time/date_text.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

DateTime make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime value;
    value.set(year, month, day, hour, minute, second);
    return value;
}

TEST(DateTexts, Formats) {
    // The hour is padded with a blank, not a zero, while minutes and seconds keep two digits.
    EXPECT_EQ(format_date_time(make(2007, 2, 8, 9, 5, 3)), "2007-02-08  9:05:03");
    EXPECT_EQ(format_date_time(make(1994, 11, 6, 18, 49, 37)), "1994-11-06 18:49:37");
    Date date;
    date.set(2007, 2, 8);
    EXPECT_EQ(format_date(date), "2007-02-08");
    // An empty date has year 0, padded with blanks to four places, and month and day 0.
    EXPECT_EQ(format_date(Date{}), "   0-00-00");
}

TEST(ParseDateTime, NumericAndHttpForms) {
    struct Case {
        const char* text;
        DateTime expected;
    };
    // Bad parts are dropped piecemeal in numeric forms: second 99 becomes 0 while 9:05 stays, hour
    // 24 loses the time, and day 40 becomes day 1 at midnight. Two-digit years turn at 70, so 69
    // gives 2069 and 70 gives 1970. The +0100 offset is not applied: 10:00 stays 10:00. The forms
    // with month names are stricter, as day 32 or a missing time gives the empty value.
    const Case cases[] = {
        {"2007-02-08", make(2007, 2, 8)},
        {"2007/2/8 9:05", make(2007, 2, 8, 9, 5)},
        {"07-02-08 09:05:03", make(2007, 2, 8, 9, 5, 3)},
        {"20070208", make(2007, 2, 8)},
        {"  2007-02-08 23:59:59 junk", make(2007, 2, 8, 23, 59, 59)},
        {"2007-02-08 9:05:99", make(2007, 2, 8, 9, 5, 0)},
        {"2007-02-08 24:00", make(2007, 2, 8)},
        {"2007-02-08 12", make(2007, 2, 8)},
        {"2007-02", make(2007, 2, 1)},
        {"2007-02-40 10:00", make(2007, 2, 1)},
        {"69-01-01", make(2069, 1, 1)},
        {"70-01-01", make(1970, 1, 1)},
        {"1900-01-01", make(1900, 1, 1)},
        {"2099-12-31", make(2099, 12, 31)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", make(1994, 11, 6, 8, 49, 37)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", make(1994, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37 1994", make(1994, 11, 6, 8, 49, 37)},
        {"Thu, 01 December 2005 10:00 +0100", make(2005, 12, 1, 10, 0, 0)},
        {"Fri, 15 Apr 1994 00:00:00 GMT", make(1994, 4, 15)},
        // Failures give the empty value.
        {"2007-13-01", DateTime{}},
        {"2007", DateTime{}},
        {"2100-01-01", DateTime{}},
        {"1850-01-01", DateTime{}},
        {"", DateTime{}},
        {"   ", DateTime{}},
        {"-2007-01-01", DateTime{}},
        {"Sun, 06 Foo 1994 08:49:37 GMT", DateTime{}},
        {"Sun, 06 Nov 1994 GMT", DateTime{}},
        {"Sun, 06 Nov 1850 08:49:37 GMT", DateTime{}},
        {"Sun Nov  6 1994", DateTime{}},
        {"Sun, 32 Nov 1994 08:49:37 GMT", DateTime{}},
        {"Sun, 06 No 1994 08:49:37 GMT", DateTime{}},
    };
    for (const Case& c : cases) {
        const DateTime parsed = parse_date_time(c.text);
        EXPECT_EQ(parsed, c.expected) << '"' << c.text << "\" gave " << format_date_time(parsed);
    }
    EXPECT_TRUE(parse_date_time("2007-13-01").is_empty());
}

TEST(ParseDate, KeepsTheDatePart) {
    Date expected;
    expected.set(1994, 11, 6);
    EXPECT_EQ(parse_date("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_TRUE(parse_date("not a date").is_empty());
}

}  // namespace
}  // namespace kelp
