// LIST lines of the four layouts, their dates, and the lines that are rejected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/ftp/ftp_listing_parser.h"

namespace kelp {
namespace {

using namespace std::string_literals;

// 2024-06-15 12:00:00 UTC.
constexpr std::int64_t now = 1718452800;

// The defaults describe a line that yields nothing but a name, so the cases may leave off trailing
// fields. They are filled by position, so a new field belongs at the end.
struct Expected {
    std::string name;
    bool can_enter = false;
    bool can_retrieve = false;
    bool size_known = false;
    std::int64_t size = 0;
    ListingLine::TimeKind time_kind = ListingLine::NoTime;
    std::int64_t time = 0;
};

struct Case {
    const char* what;
    std::string line;
    Expected expected;
};

// ASSERT_TRUE needs a function returning void and leaves only this function, so one line that
// fails to parse does not stop the cases after it.
void check(const Case& c) {
    ListingLine parsed;
    ASSERT_TRUE(parse_listing_line(c.line, parsed, now)) << c.what << ": " << c.line;
    const Expected& e = c.expected;
    EXPECT_EQ(parsed.name, e.name) << c.what;
    EXPECT_EQ(parsed.can_enter, e.can_enter) << c.what;
    EXPECT_EQ(parsed.can_retrieve, e.can_retrieve) << c.what;
    EXPECT_EQ(parsed.size_known, e.size_known) << c.what;
    EXPECT_EQ(parsed.size, e.size) << c.what;
    EXPECT_EQ(parsed.time_kind, e.time_kind) << c.what;
    EXPECT_EQ(parsed.time, e.time) << c.what;
    // The name is a range of the line itself.
    EXPECT_GE(parsed.name.data(), c.line.data()) << c.what;
    // Equality is allowed, since a name normally runs to the very end of the line.
    EXPECT_LE(parsed.name.data() + parsed.name.size(), c.line.data() + c.line.size()) << c.what;
}

// The listed date and time counted as if they were UTC: `Mar  5 14:07` of 2024 gives 1709647620.
constexpr auto wall = ListingLine::WallClock;
// A date with no time of day, counted as midnight: `Mar  5  2003` gives 1046822400.
constexpr auto date = ListingLine::DateOnly;
// Seconds since 1970 taken from the line itself, so no zone or year has to be guessed.
constexpr auto exact = ListingLine::ExactTime;

TEST(ParseListingLine, ListFormat) {
    // The facts are separated by commas and end at the tab; what follows is the name, blanks
    // included. Unknown facts are passed over, and a fact that is missing leaves its field at the
    // default.
    const Case cases[] = {
        {"file", "+i8388621.48594,m825718503,r,s280,\tdjb.html",
         {"djb.html", false, true, true, 280, exact, 825718503}},
        {"directory", "+i8388621.50690,m824255907,/,\t514", {"514", true, false, false, 0, exact, 824255907}},
        {"facts r and s", "+r,s1234\tfile name", {"file name", false, true, true, 1234}},
        {"size above 2 GiB", "+s5000000000,r,\tbig.iso", {"big.iso", false, true, true, 5000000000}},
        {"time past 2038", "+m4102444800,r,\tfuture", {"future", false, true, false, 0, exact, 4102444800}},
        {"unknown facts", "+up644,x,\tplain", {"plain"}},
    };
    for (const Case& c : cases) check(c);

    ListingLine parsed;
    ASSERT_TRUE(parse_listing_line("+i8388621.48594,r,\tx", parsed, now));
    EXPECT_TRUE(parsed.id_known);
    // The identifier is kept as text, without the letter that marks it.
    EXPECT_EQ(parsed.id, "8388621.48594");
}

TEST(ParseListingLine, UnixLayouts) {
    // The size is the number just before the month, whatever columns precede it, so a device
    // reports its second number: `1,   3` gives 3. One blank after the date is skipped and further
    // ones belong to the name, except that the bracketed layouts drop three more when a name
    // follows them. Only a line starting with "l" has its name cut at the arrow, and it may be
    // entered as well as retrieved. Dates with a time take a guessed year: Dec 25 falls in 2023,
    // Jan 16 in 2024.
    const Case cases[] = {
        {"directory with owner and group",
         "drwxr-xr-x   2 owner    group        4096 Mar  5 14:07 my dir name",
         {"my dir name", true, false, true, 4096, wall, 1709647620}},
        {"year in place of the time", "drwxr-xr-x   2 owner    group        4096 Mar  5  2003 old",
         {"old", true, false, true, 4096, date, 1046822400}},
        {"file without a group column", "-rw-r--r--   1 owner        12 Dec 25 10:00 notes.txt",
         {"notes.txt", false, true, true, 12, wall, 1703498400}},
        {"file above 2 GiB", "-rw-r--r--   1 owner  group 5368709120 Jan 10  2020 huge.iso",
         {"huge.iso", false, true, true, 5368709120, date, 1578614400}},
        {"date past 2038", "-rw-r--r--   1 owner  group 7 JAN 10  2040 later",
         {"later", false, true, true, 7, date, 2209766400}},
        {"time h:mm", "-rw-r--r--   1 owner  group 7 mar 5 9:05 early",
         {"early", false, true, true, 7, wall, 1709629500}},
        {"symbolic link", "lrwxrwxrwx   1 owner    group           7 Mar  5 14:07 link -> target",
         {"link", true, true, true, 7, wall, 1709647620}},
        {"name holding spaces and an arrow", "-rw-r--r-- 1 o g 1 Mar  5 14:07  two  spaces -> x",
         {" two  spaces -> x", false, true, true, 1, wall, 1709647620}},
        {"character device", "crw-rw-rw-   1 root     root       1,   3 Mar  5 14:07 null",
         {"null", false, false, true, 3, wall, 1709647620}},
        {"block device", "brw-rw----   1 root     disk       8,   0 Mar  5 14:07 sda",
         {"sda", false, false, true, 0, wall, 1709647620}},
        {"pipe", "prw-r--r--   1 u g 0 Mar  5 14:07 fifo", {"fifo", false, false, true, 0, wall, 1709647620}},
        {"socket", "srwxrwxrwx   1 u g 0 Mar  5 14:07 sock", {"sock", false, false, true, 0, wall, 1709647620}},
        {"macintosh folder", "drwxrwxrwx               folder        2 May 10  1996 network",
         {"network", true, false, true, 2, date, 831686400}},
        {"macintosh file", "-------r--         326  1391972  1392298 Nov 22  1995 MegaPhone.sit",
         {"MegaPhone.sit", false, true, true, 1392298, date, 816998400}},
        {"netware directory", "d [R----F--] supervisor            512       Jan 16 18:53    login",
         {"login", true, false, true, 512, wall, 1705431180}},
        {"netware file", "- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe",
         {"cx.exe", false, true, true, 214059, wall, 1697815620}},
        {"netware name of three spaces only", "- [R----F--] u 1 Oct 20 15:27    ",
         {"   ", false, true, true, 1, wall, 1697815620}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ParseListingLine, YearGuessEdge) {
    // 2023-07-01 lies 350 days and 12 hours before now: too far, so the
    // next year; 2023-07-02 lies less than 350 days before.
    ListingLine parsed;
    ASSERT_TRUE(parse_listing_line("-rw-r--r-- 1 o g 1 Jul  1 00:00 a", parsed, now));
    EXPECT_EQ(parsed.time, 1719792000);  // 2024-07-01
    ASSERT_TRUE(parse_listing_line("-rw-r--r-- 1 o g 1 Jul  2 00:00 a", parsed, now));
    EXPECT_EQ(parsed.time, 1688256000);  // 2023-07-02
    // Exactly 350 days before a midnight now is not near.
    const std::int64_t midnight = 1718409600;  // 2024-06-15 00:00
    // The time 23:59 plays no part in the guess. By the day alone, 1 July 2023 is exactly 350 days
    // back and so gives way to 2024; with the time counted it would be less than 350 days back.
    ASSERT_TRUE(parse_listing_line("-rw-r--r-- 1 o g 1 Jul  1 23:59 a", parsed, midnight));
    EXPECT_EQ(parsed.time, 1719792000 + 23 * 3600 + 59 * 60);
    // Tomorrow and today are this year.
    ASSERT_TRUE(parse_listing_line("-rw-r--r-- 1 o g 1 Jun 16 00:00 a", parsed, now));
    EXPECT_EQ(parsed.time, 1718496000);
    // Months count from 0 here, so 5 is June and the day is today.
    EXPECT_EQ(guess_listing_year(5, 15, now), 2024);
    // 31 December 2023 lies 167 days before now, well within the limit, so it is taken as past.
    EXPECT_EQ(guess_listing_year(11, 31, now), 2023);
}

TEST(ParseListingLine, VmsLayout) {
    // The name ends at the semicolon. An ending of .DIR marks a directory and is cut off, unless
    // nothing would remain, in which case the entry is a file of that name. The number columns
    // give no size, and the seconds are dropped: 03:33:12 counts as 03:33:00. "2024.LOG" must not
    // be taken for the MS-DOS layout, which also starts with a digit.
    const Case cases[] = {
        {"file", "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
         {"CII-MANUAL.TEX", false, true, false, 0, wall, 822886380}},
        {"directory", "DOCS.DIR;1          1/3     5-MAR-2003 14:07:00  [SYSTEM]  (RWE,RWE,RE,RE)",
         {"DOCS", true, false, false, 0, wall, 1046873220}},
        {"shortest directory name", "X.DIR;1 1 5-Mar-2003 14:07 x", {"X", true, false, false, 0, wall, 1046873220}},
        {"a name that is only the ending", ".DIR;1 1 5-mar-2003 14:07 x",
         {".DIR", false, true, false, 0, wall, 1046873220}},
        {"digit first", "2024.LOG;3 4 5-MAR-2003 14:07:00 x", {"2024.LOG", false, true, false, 0, wall, 1046873220}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ParseListingLine, MsDosLayout) {
    // Dates run month, day, year. Two-digit years fall on both sides of the century: 99 is 1999,
    // 07 is 2007. Twelve o'clock is the special case of the 12-hour clock: 12:30AM is 0:30 and
    // 12:30PM stays 12:30, while 01:30P gains twelve hours, the 43200 seconds added in the last
    // case.
    const Case cases[] = {
        {"directory", "04-27-00  09:09PM       <DIR>          licensed",
         {"licensed", true, false, false, 0, wall, 956869740}},
        {"file", "07-18-00  10:16AM                 1234 readme.txt",
         {"readme.txt", false, true, true, 1234, wall, 963915360}},
        {"12:30PM and a year of 99", "01-02-99  12:30PM                   10 a b.txt",
         {"a b.txt", false, true, true, 10, wall, 915280200}},
        {"12:30AM and a year of 07", "01-02-07  12:30AM                   10 x",
         {"x", false, true, true, 10, wall, 1167697800}},
        {"four-digit year, size above 2 GiB", "01-02-2007  12:30AM   6000000000 big.bin",
         {"big.bin", false, true, true, 6000000000, wall, 1167697800}},
        {"without the M", "01-02-07  01:30P 10 y", {"y", false, true, true, 10, wall, 1167701400 + 43200}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ParseListingLine, RejectedLines) {
    // Most lines stop short of a name or miss one column of a known layout. A year needs more than
    // three digits, so `200` fails, and the date with dashes needs something after its time. The
    // last line is too long by the length of its prefix.
    const std::string rejected[] = {
        "",
        "-",
        "total 123",
        "+r,s1234 no tab",
        "drwxr-xr-x   2 owner group 4096 Mar  5 200 three",
        "drwxr-xr-x   2 owner group 4096 Mar  5 14:07",
        "drwxr-xr-x   2 owner group 4096 Mar  5",
        "drwxr-xr-x",
        "-rw-r--r-- 1 owner group 12 Foo  5 14:07 no-month",
        "FILE.TXT;1 2 29-FOO-1996 03:33:12 bad month",
        "FILE.TXT;1 2 29-JAN-1996 03:33",
        "FILE.TXT;1",
        "04-27-00  09:09PM",
        "04-27-00  09:09PM   ",
        "04-27-00  09:09PM       <DIR>",
        "04-27-00  09:09PM       <DIR>   ",
        "04-27-00  09:09PM       1234",
        "04-27-00  21:09       1234 no-am-pm",
        "1-2-3",
        "Welcome to the server",
        "-rw-r--r-- 1 o g 1 Mar  5 14:07 " + std::string(max_listing_line_length, 'x'),
    };
    for (const std::string& line : rejected) {
        ListingLine parsed;
        // A leftover value, to show that a failed parse clears the result and does not leave the
        // fields of an earlier line behind.
        parsed.size = 99;
        EXPECT_FALSE(parse_listing_line(line, parsed, now)) << line;
        EXPECT_TRUE(parsed.name.empty()) << line;
        EXPECT_EQ(parsed.size, 0) << line;
    }
    // The longest line that is taken.
    std::string longest = "-rw-r--r-- 1 o g 1 Mar  5 14:07 ";
    // Fills up to exactly the limit, prefix included, so the limit itself is still accepted.
    longest.append(max_listing_line_length - longest.size(), 'x');
    ListingLine parsed;
    EXPECT_TRUE(parse_listing_line(longest, parsed, now));
}

TEST(ParseListingLine, NumbersSaturateInsteadOfWrapping) {
    ListingLine parsed;
    ASSERT_TRUE(parse_listing_line("+s99999999999999999999999999,m-99999999999999999999999,\tx", parsed, now));
    // The digits exceed 64 bits. The value stops at the end of the range, since signed overflow is
    // undefined behaviour in C++; the negative time stops at the lowest value likewise.
    EXPECT_EQ(parsed.size, INT64_MAX);
    EXPECT_EQ(parsed.time, INT64_MIN);
    // For these lines only acceptance is checked: absurd days, hours and years have to go through
    // the date arithmetic without overflowing.
    ASSERT_TRUE(parse_listing_line(
        "-rw-r--r-- 1 o g 9 Mar 99999999999999999999 99999:99999 x", parsed, now));
    ASSERT_TRUE(parse_listing_line("99999999999999999-99999999999-9999999999999 9999999999999:99999999999AM 1 x",
                                   parsed, now));
    // Bytes below the digit '0' drive a column's value down to the lowest one.
    ASSERT_TRUE(parse_listing_line("0" + std::string(25, '\x01') + "-02-07  12:30AM 1 x", parsed, now));
    // Each byte 0x01 counts as 1 - 48 = -47, and 25 of them in a row, each a factor of ten
    // further, go well past 64 bits. The line is a temporary, so parsed.name must not be read
    // after this statement.
    ASSERT_TRUE(parse_listing_line("X;1 2 0" + std::string(25, '\x01') + "-JAN-2003 14:07:00 x", parsed, now));
}

TEST(DaysToSeconds, DatesAroundTheEpochAndPast2038) {
    // The month counts from 0 and the day from 1, so (1970, 0, 1) is the epoch itself.
    EXPECT_EQ(days_to_seconds(1970, 0, 1), 0);
    EXPECT_EQ(days_to_seconds(1969, 11, 31), -86400);
    EXPECT_EQ(days_to_seconds(2000, 1, 29), 951782400);  // leap day
    // The last day that starts within a signed 32-bit count of seconds; the two dates after it
    // need 64 bits.
    EXPECT_EQ(days_to_seconds(2038, 0, 19), 2147472000);
    EXPECT_EQ(days_to_seconds(2040, 0, 10), 2209766400);
    EXPECT_EQ(days_to_seconds(2100, 0, 1), 4102444800);
    // Months outside 0..11 carry into the year.
    EXPECT_EQ(days_to_seconds(2023, 12, 1), days_to_seconds(2024, 0, 1));
    // The carry works downwards too: month -1 is December of the year before.
    EXPECT_EQ(days_to_seconds(2024, -1, 1), days_to_seconds(2023, 11, 1));
}

TEST(CalendarOfSeconds, FieldsInUtc) {
    CalendarTime t = calendar_of_seconds(1709647620);
    EXPECT_EQ(t.year, 2024);
    // Here months count from 1, unlike the argument of days_to_seconds, so March is 3 and not 2.
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.second, 0);
    // One second before the epoch must round down to the previous day. Rounding towards zero would
    // leave the day at 1 January 1970 with a negative time.
    t = calendar_of_seconds(-1);
    EXPECT_EQ(t.year, 1969);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(calendar_of_seconds(4102444800).year, 2100);
}

}  // namespace
}  // namespace kelp
