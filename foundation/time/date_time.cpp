/*
 * Does calendar arithmetic by adding to one field of a std::tm and letting mktime carry the excess
 * into the others. Fields go out through date_to_tm or datetime_to_tm, pass through normalise, and
 * come back through set; a result outside years 1 to 65535 leaves the empty value. The mktime and
 * localtime_r calls share one lock, and no function here calls another locking helper while
 * holding it. Comparisons look at the fields alone, whereas seconds_between goes through time_t
 * and so depends on the local time zone.
 */
#include "foundation/time/date_time.h"

#include "foundation/platform/critical_section.h"

namespace kelp {

namespace {

// Every local-time conversion of the process runs under this one lock. It is
// never destroyed, so a conversion made while other statics are torn down at
// exit is still safe.
CriticalSection& time_lock() {
    static auto* lock = new CriticalSection;
    return *lock;
}

// Lets mktime normalise the record; false when the result has no place in a Date.
bool normalise(std::tm& tm) {
    {
        ScopedLock hold(time_lock());
        std::mktime(&tm);
    }
    // mktime's return value cannot serve as the test, since -1 is also the second before 1970, so
    // the fields are judged instead. The year is widened before 1900 is added, which keeps the sum
    // from overflowing an int.
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    return year >= 1 && year <= 65535 && tm.tm_mon >= 0 && tm.tm_mon <= 11 && tm.tm_mday >= 1 &&
           tm.tm_mday <= 31;
}

// Call this only after normalise returned true: the narrowing casts in Date::set then lose
// nothing.
void copy_date(const std::tm& tm, Date& date) {
    date.set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Date arithmetic beyond this many days leaves every representable year.
constexpr long long max_day_shift = 30'000'000;

}  // namespace

std::tm local_time(std::time_t seconds) {
    std::tm tm{};
    ScopedLock hold(time_lock());
    // A failed conversion leaves tm_mday at 0, which no real date has; set_from_time relies on
    // that to notice it.
    if (localtime_r(&seconds, &tm) == nullptr) tm = std::tm{};
    return tm;
}

std::tm date_to_tm(const Date& date) {
    std::tm tm{};
    if (date.is_empty()) return tm;
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    // -1 makes mktime work out whether daylight saving applies; a fixed 0 would turn a summer
    // midnight into 01:00.
    tm.tm_isdst = -1;
    return tm;
}

std::tm datetime_to_tm(const DateTime& date_time) {
    std::tm tm = date_to_tm(date_time);
    if (date_time.is_empty()) return tm;
    tm.tm_hour = date_time.hour;
    tm.tm_min = date_time.minute;
    tm.tm_sec = date_time.second;
    return tm;
}

std::time_t datetime_to_time(const DateTime& date_time) {
    std::tm tm = datetime_to_tm(date_time);
    ScopedLock hold(time_lock());
    return std::mktime(&tm);
}

// Date

void Date::set(int new_year, int new_month, int new_day) {
    // The values are narrowed unchecked: 65536 would wrap to year 0, the empty date, so range
    // checks belong before the call.
    year = static_cast<std::uint16_t>(new_year);
    month = static_cast<std::uint8_t>(new_month);
    day = static_cast<std::uint8_t>(new_day);
}

void Date::clear() { set(0, 0, 0); }

int Date::day_of_week() const {
    if (is_empty()) return 0;
    // date_to_tm leaves tm_wday at 0; it is mktime, inside normalise, that computes the weekday.
    std::tm tm = date_to_tm(*this);
    normalise(tm);
    return tm.tm_wday;
}

void Date::add_days(int n) {
    std::tm tm = date_to_tm(*this);
    const long long shift = n;
    // This bound also keeps the addition to tm_mday within an int. The whole range of 65535 years
    // is only about 24 million days.
    if (shift > max_day_shift || shift < -max_day_shift) {
        clear();
        return;
    }
    // 30 January plus 3 days gives tm_mday 33, which mktime turns into 2 February.
    tm.tm_mday += n;
    if (normalise(tm)) {
        copy_date(tm, *this);
    } else {
        clear();
    }
}

Date Date::plus_days(int n) const {
    Date moved = *this;
    moved.add_days(n);
    return moved;
}

bool Date::is_before(const Date& other) const { return compare_dates(*this, other) == -1; }

// DateTime

void DateTime::set(int new_year, int new_month, int new_day, int new_hour, int new_minute,
                   int new_second) {
    Date::set(new_year, new_month, new_day);
    hour = static_cast<std::uint8_t>(new_hour);
    minute = static_cast<std::uint8_t>(new_minute);
    second = static_cast<std::uint8_t>(new_second);
}

void DateTime::clear() { set(0, 0, 0, 0, 0, 0); }

void DateTime::set_from_time(std::time_t seconds) {
    clear();
    const std::tm tm = local_time(seconds);
    const long long full_year = static_cast<long long>(tm.tm_year) + 1900;
    // The object was cleared above, so leaving here yields the empty value.
    if (tm.tm_mday == 0 || full_year < 1 || full_year > 65535) return;
    set(static_cast<int>(full_year), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void DateTime::now() { set_from_time(std::time(nullptr)); }

void DateTime::add_seconds(long long n) {
    std::tm tm = datetime_to_tm(*this);
    // 23:59:50 plus 15 seconds gives tm_sec 65, which mktime carries to 00:00:05 of the next day.
    const long long seconds = tm.tm_sec + n;
    if (seconds >= -2'000'000'000LL && seconds <= 2'000'000'000LL) {
        tm.tm_sec = static_cast<int>(seconds);
    } else {
        // Too far for the seconds field alone: carry whole days through the day field.
        const long long days = n / 86400;
        if (days > max_day_shift || days < -max_day_shift) {
            clear();
            return;
        }
        // Quotient and remainder both take the sign of n, so the two fields move the same way:
        // 2,592,000,010 seconds become 30000 days and 10 seconds.
        tm.tm_mday += static_cast<int>(days);
        tm.tm_sec += static_cast<int>(n % 86400);
    }
    if (!normalise(tm)) {
        clear();
        return;
    }
    set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Calendar helpers

Date first_day_of_month(const Date& date) {
    Date result = date;
    result.day = 1;
    return result;
}

Date last_day_of_month(const Date& date) {
    Date result = date;
    // From day 27 the first of the next month is two steps away in a 28-day February and five in a
    // 31-day month, hence the limit of five.
    result.day = 27;
    // Day 27 exists in every month; walk to the first of the next month, then back.
    for (int step = 0; step < 5 && result.day != 1; ++step) result.add_days(1);
    result.add_days(-1);
    return result;
}

Date first_day_of_year(const Date& date) {
    Date result;
    result.set(date.year, 1, 1);
    return result;
}

Date last_day_of_year(const Date& date) {
    Date result;
    result.set(date.year, 12, 31);
    return result;
}

Date first_day_of_week(const Date& date) {
    const int w = date.day_of_week();
    // Wednesday (3) moves back 2 days, Monday (1) stays, and Sunday (0) moves back 6.
    return date.plus_days(w == 0 ? -6 : 1 - w);
}

namespace {

int compare_field(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// The first differing field, from the largest down, decides. An empty date has year 0 and so sorts
// before every date that is not empty.
int compare_dates(const Date& a, const Date& b) {
    if (int c = compare_field(a.year, b.year)) return c;
    if (int c = compare_field(a.month, b.month)) return c;
    return compare_field(a.day, b.day);
}

int compare_date_times(const DateTime& a, const DateTime& b) {
    if (int c = compare_dates(a, b)) return c;
    if (int c = compare_field(a.hour, b.hour)) return c;
    if (int c = compare_field(a.minute, b.minute)) return c;
    return compare_field(a.second, b.second);
}

long long seconds_between(const DateTime& a, const DateTime& b) {
    // Noon to noon across a one-hour spring change gives 82800 seconds, not 86400.
    return static_cast<long long>(datetime_to_time(a)) - static_cast<long long>(datetime_to_time(b));
}

}  // namespace kelp
