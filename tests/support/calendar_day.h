// A date of the calendar in one expression, for tables of dates in tests.
#pragma once

#include "foundation/time/date_time.h"

namespace kelp::test {

inline Date calendar_day(int year, int month, int day_of_month) {
    Date date;
    date.set(year, month, day_of_month);
    return date;
}

}  // namespace kelp::test
