// Calendar values in local time: Date and DateTime, with their arithmetic through
// the standard local-time conversions (mktime, localtime).
#pragma once

#include <cstdint>
#include <ctime>

namespace kelp {

struct Date {
    std::uint16_t year = 0;  // 0: the empty date
    std::uint8_t month = 0;  // 1-12
    std::uint8_t day = 0;    // 1-31

    void set(int year, int month, int day);
    void clear();
    bool is_empty() const { return year == 0; }

    // 0 (Sunday) .. 6 (Saturday); 0 for the empty date.
    int day_of_week() const;
    // Moves by n days, letting mktime carry into month and year.
    void add_days(int n);
    Date plus_days(int n) const;
    bool is_before(const Date& other) const;

    bool operator==(const Date&) const = default;
};

struct DateTime : Date {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    void set(int year, int month, int day, int hour, int minute, int second);
    void clear();
    // Clears, then takes the local calendar fields of the given seconds since 1970.
    void set_from_time(std::time_t seconds);
    void now();
    // Moves by n seconds, letting mktime carry into the larger fields.
    void add_seconds(long long n);

    const Date& date() const { return *this; }
    bool operator==(const DateTime&) const = default;
};

// Local calendar fields of seconds since 1970, converted under the process-wide
// time lock (zeros when the time cannot be converted).
std::tm local_time(std::time_t seconds);

// Calendar record at midnight of the date (daylight saving left to the library);
// an empty date gives a record of zeros.
std::tm date_to_tm(const Date& date);
std::tm datetime_to_tm(const DateTime& date_time);
// Seconds since 1970 of the local date-time.
std::time_t datetime_to_time(const DateTime& date_time);

Date first_day_of_month(const Date& date);
Date last_day_of_month(const Date& date);
Date first_day_of_year(const Date& date);
Date last_day_of_year(const Date& date);
// The Monday of the date's week (a Sunday belongs to the week before it).
Date first_day_of_week(const Date& date);

// -1, 0 or 1.
int compare_dates(const Date& a, const Date& b);
int compare_date_times(const DateTime& a, const DateTime& b);
// datetime_to_time(a) - datetime_to_time(b).
long long seconds_between(const DateTime& a, const DateTime& b);

}  // namespace kelp
