// Date texts: the system's written form of dates, and the reader of numeric
// dates and the three HTTP date forms.
#pragma once

#include <string>
#include <string_view>

#include "foundation/time/date_time.h"

namespace kelp {

// "%4d-%02d-%02d".
std::string format_date(const Date& date);
// "%4d-%02d-%02d %2d:%02d:%02d": the hour is padded with a blank.
std::string format_date_time(const DateTime& date_time);

// Reads a numeric date with an optional time ("2007-02-08", "2007/2/8 9:05",
// "07-02-08 09:05:03", "20070208") or an HTTP date in the RFC 1123, RFC 850 or
// asctime form. Anything after the fields (a time zone) is ignored; no time-zone
// conversion is made. A text that does not parse gives the empty value.
DateTime parse_date_time(std::string_view text);
Date parse_date(std::string_view text);

}  // namespace kelp
