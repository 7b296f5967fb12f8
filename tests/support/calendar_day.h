// Dates and local times of the calendar in one expression, for tables of dates in tests.
#pragma once

#include <ctime>
#include <string>

#include "foundation/time/date_text.h"
#include "foundation/time/date_time.h"

namespace kelp::test {

inline Date calendar_day(int year, int month, int day_of_month) {
    Date date;
    date.set(year, month, day_of_month);
    return date;
}

// Seconds since 1970 of a local date and time.
inline std::time_t local_seconds(int year, int month, int day_of_month, int hour, int minute, int second) {
    DateTime t;
    t.set(year, month, day_of_month, hour, minute, second);
    return datetime_to_time(t);
}

// "yyyy-mm-dd hh:mm:ss" of seconds since 1970 in local time.
inline std::string local_time_text(std::time_t seconds) {
    DateTime t;
    t.set_from_time(seconds);
    return format_date_time(t);
}

}  // namespace kelp::test
