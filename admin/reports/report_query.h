// The parameters of a traffic report as its GET query gives them: the report kind, the date
// range (a preset or custom dates) and the selections of hosts, users and categories, with
// their defaults; and the texts that reports and the reports form show of them.
#pragma once

#include <string>

#include "foundation/time/date_time.h"
#include "foundation/url/url.h"

namespace kelp {

struct ReportQuery {
    // today: the day presets count from; the empty date takes the local date of now.
    explicit ReportQuery(const Url& url, Date today = {});

    std::string id;         // lower case; "summary-by-domain" when none was given
    std::string daterange;  // lower case; "today" when none was given
    Date start;
    Date end;
    std::string hosts;  // URL template lists
    std::string exclude_hosts;
    std::string users;  // name lists: "*" all, "?" the empty name
    std::string exclude_users;
    std::string categories;
    std::string exclude_categories;
    bool by_traffic = false;

    // The dates the form shows: only for a custom range, else empty.
    std::string start_date_text() const;
    std::string end_date_text() const;
};

// "2007-02-01", or "2007-02-01 to 2007-02-10" for a range of several days.
std::string report_date_text(const ReportQuery& query);
// "Date: ...; Categories: ...; ..." of the selections that are set.
std::string report_filters_text(const ReportQuery& query);
// "(sorted by traffic)" or empty.
std::string report_sort_order_text(const ReportQuery& query);

// Appends "label: value" (after "; " when the summary holds something already), unless the
// value is empty or "*".
void append_criterion(std::string_view value, std::string& summary, std::string_view label);
// Whole bytes with "," between groups of three digits; one blank below 1.
std::string format_report_number(double value);
// value / maximum x 50 bars ("|"), truncated; empty when the maximum is below 1.
std::string traffic_gauge(double value, double maximum);

}  // namespace kelp
