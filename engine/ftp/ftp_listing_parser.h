// Parser of the lines that FTP servers send for LIST: the "+" list format, the
// Unix "ls -l" layout (with its Macintosh and NetWare variants), the VMS
// layout and the MS-DOS/Windows layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelp {

// What one listing line says. Sizes and times are held in 64 bits, so files
// above 2 GiB and dates past 2038 do not wrap.
struct ListingLine {
    enum TimeKind : int {
        NoTime = 0,
        ExactTime = 1,  // seconds since 1970 as the server gave them
        WallClock = 2,  // the server's wall-clock time to the minute, counted as UTC
        DateOnly = 3,   // the server's date at midnight, counted as UTC
    };

    std::string_view name;  // a range of the parsed line
    bool can_enter = false;     // a directory, or a link that may lead to one
    bool can_retrieve = false;  // a file, or a link that may lead to one
    bool size_known = false;
    std::int64_t size = 0;
    TimeKind time_kind = NoTime;
    std::int64_t time = 0;  // seconds since 1970-01-01 00:00
    bool id_known = false;
    std::string_view id;  // the identifier the list format may carry
};

// Longer lines are rejected: no sane listing needs them.
inline constexpr std::size_t max_listing_line_length = 4096;

// Parses one line (without its terminator). False when the line is shorter
// than 2 bytes, longer than max_listing_line_length, or of no known layout.
// `now` (seconds since 1970) settles the year of Unix lines that show a time.
bool parse_listing_line(std::string_view line, ListingLine& out, std::int64_t now);
// The same, with the system clock's now.
bool parse_listing_line(std::string_view line, ListingLine& out);

// Seconds from 1970-01-01 to the date (Gregorian calendar, month 0..11, day
// 1..31). Months outside 0..11 carry into the year; out-of-range inputs are
// clamped so the result never overflows.
std::int64_t days_to_seconds(std::int64_t year, std::int64_t month, std::int64_t day);

// The year of the Unix listing date (month 0..11, day): the first year from
// last year on, up to 99 years ahead, whose date lies less than 350 days before
// `now`; a date in the future counts as near.
std::int64_t guess_listing_year(std::int64_t month, std::int64_t day, std::int64_t now);

// Calendar fields of a count of seconds since 1970 read as UTC.
struct CalendarTime {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
CalendarTime calendar_of_seconds(std::int64_t seconds);

}  // namespace kelp
