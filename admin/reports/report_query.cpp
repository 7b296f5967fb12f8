/*
 * Reads a report's settings from the query of a URL and formats texts, numbers and bars for
 * reports. The constructor settles the report and its sort order first, then turns the named range
 * into a first and last day, both inclusive, and copies the filters last. The text functions work
 * from the finished query, and append_criterion joins the filters into one line.
 */
#include "admin/reports/report_query.h"

#include <cmath>
#include <cstdio>

#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"

namespace kelp {

namespace {

Date today_date() {
    DateTime now;
    now.now();
    return now.date();
}

// Day 1 of the month before the date's month.
Date first_day_of_previous_month(const Date& date) {
    // Going to day 1 avoids days the earlier month lacks: 31 March gives 1 February. January goes
    // back to December of the year before.
    Date first;
    if (date.month == 1) {
        first.set(date.year - 1, 12, 1);
    } else {
        first.set(date.year, date.month - 1, 1);
    }
    return first;
}

Date day_of_year(int year, int month, int day) {
    Date date;
    date.set(year, month, day);
    return date;
}

}  // namespace

ReportQuery::ReportQuery(const Url& url, Date today) {
    // A caller can give the day that counts as today; only an empty date asks the clock.
    if (today.is_empty()) today = today_date();
    id = to_lower(url.parameter("id"));
    by_traffic = parse_bool(url.parameter("bytraffic"), false);
    // Without an id the default report is sorted by traffic, whatever "bytraffic" says.
    if (id.empty()) {
        id = "summary-by-domain";
        by_traffic = true;
    }
    daterange = to_lower(url.parameter("daterange"));
    if (daterange.empty()) daterange = "today";

    if (daterange == "yesterday") {
        start = end = today.plus_days(-1);
    } else if (daterange == "this-week") {
        start = first_day_of_week(today);
        // Six days on from the first gives seven days with both ends counted, so the range may
        // reach past today.
        end = start.plus_days(6);
    } else if (daterange == "last-week") {
        start = first_day_of_week(today).plus_days(-7);
        end = start.plus_days(6);
    } else if (daterange == "this-month") {
        start = first_day_of_month(today);
        end = last_day_of_month(start);
    } else if (daterange == "last-month") {
        start = first_day_of_previous_month(today);
        // Taken from start, not from today, so that the end falls in the same earlier month.
        end = last_day_of_month(start);
    } else if (daterange == "this-year") {
        start = day_of_year(today.year, 1, 1);
        end = day_of_year(today.year, 12, 31);
    } else if (daterange == "last-year") {
        start = day_of_year(today.year - 1, 1, 1);
        end = day_of_year(today.year - 1, 12, 31);
    } else {
        // "today", "custom" and every other text: the dates of the query.
        std::string text = url.parameter("date");
        if (text.empty()) text = url.parameter("startdate");
        // One date alone makes a range of a single day, until "enddate" replaces the end.
        start = end = parse_date(text);
        const std::string end_text = url.parameter("enddate");
        if (!end_text.empty()) end = parse_date(end_text);
        // Leaves both dates set whatever was given. A missing end becomes the start and a missing
        // start the end; reversed dates are swapped, so 10 May to 3 May becomes 3 to 10 May. With
        // neither date the range is today.
        if (!start.is_empty()) {
            if (end.is_empty()) end = start;
            if (end.is_before(start)) std::swap(start, end);
        } else if (!end.is_empty()) {
            start = end;
        } else {
            start = end = today;
        }
    }

    hosts = trim(url.parameter("hosts"));
    exclude_hosts = trim(url.parameter("exclude_hosts"));
    users = url.parameter("users");
    exclude_users = url.parameter("exclude_users");
    categories = url.parameter("categories");
    exclude_categories = url.parameter("exclude_categories");
}

// Gives a date only for "custom"; under a named range it is empty even though start is set.
std::string ReportQuery::start_date_text() const { return daterange == "custom" ? format_date(start) : ""; }

std::string ReportQuery::end_date_text() const { return daterange == "custom" ? format_date(end) : ""; }

std::string report_date_text(const ReportQuery& query) {
    std::string text = format_date(query.start);
    const std::string last = format_date(query.end);
    // A range of one day is shown as a single date.
    if (last != text) text += " to " + last;
    return text;
}

std::string report_filters_text(const ReportQuery& query) {
    std::string summary;
    append_criterion(report_date_text(query), summary, "Date");
    append_criterion(query.categories, summary, "Categories");
    append_criterion(query.exclude_categories, summary, "Excluded categories");
    append_criterion(query.hosts, summary, "Domains");
    append_criterion(query.exclude_hosts, summary, "Excluded domains");
    append_criterion(query.users, summary, "Users");
    append_criterion(query.exclude_users, summary, "Excluded users");
    return summary;
}

std::string report_sort_order_text(const ReportQuery& query) { return query.by_traffic ? "(sorted by traffic)" : ""; }

void append_criterion(std::string_view value, std::string& summary, std::string_view label) {
    // Empty and "*" both mean no restriction, so they add nothing, not even a separator.
    if (value.empty() || value == "*") return;
    if (!summary.empty()) summary += "; ";
    summary += label;
    summary += ": ";
    summary += value;
}

std::string format_report_number(double value) {
    // Written as a negated test so that a value that is not a number gives the blank too, as do
    // zero, fractions below 1 and negative values.
    if (!(value >= 1)) return " ";
    char digits[64];
    std::snprintf(digits, sizeof digits, "%0.0f", value);
    const std::string plain = digits;
    std::string text;
    text.reserve(plain.size() + plain.size() / 3);
    // The digits before the first comma, 1 to 3: seven digits give 6 % 3 + 1 = 1, so 1234567
    // becomes "1,234,567", and six give 3, so 123456 becomes "123,456".
    const std::size_t first_group = (plain.size() - 1) % 3 + 1;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i >= first_group && (i - first_group) % 3 == 0) text.push_back(',');
        text.push_back(plain[i]);
    }
    return text;
}

std::string traffic_gauge(double value, double maximum) {
    // Rules out dividing by zero and a maximum that is not a number.
    if (!(maximum >= 1)) return "";
    // The full bar is 50 marks: 30 of 120 gives 12.5, cut to 12. The result stays a double until
    // its limits are tested, because converting one too large for an int is undefined.
    const double bars = std::trunc(value / maximum * 50);
    // A value beyond the maximum still gives a bounded bar.
    const int count = bars <= 0 ? 0 : (bars >= 50 ? 50 : static_cast<int>(bars));
    return std::string(static_cast<std::size_t>(count), '|');
}

}  // namespace kelp
