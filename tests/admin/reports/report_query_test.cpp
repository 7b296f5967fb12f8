// Report parameters from a query: defaults, date presets counted from a given day, custom
// ranges, and the texts of the reports (filters summary, numbers, gauges).
#include <gtest/gtest.h>

#include <string>

#include "admin/reports/report_query.h"
#include "foundation/time/date_text.h"
#include "support/calendar_day.h"

namespace kelp {
namespace {

// Each case builds a ReportQuery from a query string and a fixed day, then compares the parsed
// fields or the texts made from them. query_of puts the string behind a constant URL and takes
// 2007-02-14, a Wednesday, as today unless a case passes another day, so no expected date depends
// on the clock. range_of joins the resolved start and end, so one comparison checks both.
ReportQuery query_of(const std::string& query, Date today = test::calendar_day(2007, 2, 14)) {
    return ReportQuery(Url("http://localhost/report?" + query), today);
}

std::string range_of(const ReportQuery& query) { return format_date(query.start) + ".." + format_date(query.end); }

TEST(ReportQuery, WithoutParametersItIsTodaysDomainSummarySortedByTraffic) {
    const ReportQuery query = query_of("");
    EXPECT_EQ(query.id, "summary-by-domain");
    EXPECT_TRUE(query.by_traffic);
    EXPECT_EQ(query.daterange, "today");
    EXPECT_EQ(range_of(query), "2007-02-14..2007-02-14");
    // The text stays empty under the today preset although start itself is already set, so the two
    // are not interchangeable.
    EXPECT_EQ(query.start_date_text(), "");
    // The id is lower-cased and the decoded blanks around .com are cut. Naming an id without
    // bytraffic leaves by_traffic false, unlike the bare query above.
    const ReportQuery named = query_of("id=Summary-By-Host&hosts=%20.com%20&users=fred");
    EXPECT_EQ(named.id, "summary-by-host");
    EXPECT_FALSE(named.by_traffic);
    EXPECT_EQ(named.hosts, ".com");
    EXPECT_EQ(named.users, "fred");
}

TEST(ReportQuery, PresetRangesCountFromToday) {
    struct Case {
        const char* range;
        Date today;
        const char* expected;
    };
    // Weeks run Monday to Sunday, so Sunday the 18th still belongs to the week begun on the 12th.
    // From Wednesday the 14th, last-week goes back to that Monday and 7 days more, the 5th.
    // Current periods run to their last day, even past today.
    const Case cases[] = {
        {"yesterday", test::calendar_day(2007, 3, 1), "2007-02-28..2007-02-28"},
        {"this-week", test::calendar_day(2007, 2, 18), "2007-02-12..2007-02-18"},  // a Sunday
        {"this-week", test::calendar_day(2007, 2, 12), "2007-02-12..2007-02-18"},  // a Monday
        {"last-week", test::calendar_day(2007, 2, 14), "2007-02-05..2007-02-11"},
        {"this-month", test::calendar_day(2008, 2, 10), "2008-02-01..2008-02-29"},
        {"last-month", test::calendar_day(2007, 1, 20), "2006-12-01..2006-12-31"},
        {"this-year", test::calendar_day(2007, 6, 5), "2007-01-01..2007-12-31"},
        {"LAST-YEAR", test::calendar_day(2007, 6, 5), "2006-01-01..2006-12-31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(range_of(query_of(std::string("daterange=") + c.range, c.today)), c.expected) << c.range;
}

TEST(ReportQuery, CustomDatesAreOrderedAndFallBack) {
    const ReportQuery swapped = query_of("daterange=custom&startdate=2007-02-10&enddate=2007-02-01");
    EXPECT_EQ(range_of(swapped), "2007-02-01..2007-02-10");
    EXPECT_EQ(swapped.start_date_text(), "2007-02-01");
    EXPECT_EQ(swapped.end_date_text(), "2007-02-10");
    // A single given date serves as both ends of the range.
    EXPECT_EQ(range_of(query_of("daterange=custom&startdate=2007-02-10")), "2007-02-10..2007-02-10");
    EXPECT_EQ(range_of(query_of("daterange=custom&enddate=2007-01-05")), "2007-01-05..2007-01-05");
    EXPECT_EQ(range_of(query_of("date=2006-05-04")), "2006-05-04..2006-05-04");
    // An unreadable date falls back to today; below, an unknown range name still lets the given
    // start date count.
    EXPECT_EQ(range_of(query_of("daterange=custom&startdate=garbage")), "2007-02-14..2007-02-14");
    EXPECT_EQ(range_of(query_of("daterange=whatever&startdate=2007-01-02")), "2007-01-02..2007-01-02");
}

TEST(ReportTexts, FiltersSummaryNamesTheSetSelectionsOnly) {
    // A lone * selects everything, so users is left out of the summary.
    const ReportQuery one_day = query_of("daterange=custom&startdate=2007-02-03&categories=Adult&users=*");
    EXPECT_EQ(report_filters_text(one_day), "Date: 2007-02-03; Categories: Adult");
    const ReportQuery range = query_of("daterange=custom&startdate=2007-02-03&enddate=2007-02-05&hosts=.com"
                                       "&exclude_hosts=ads.com&exclude_users=bob&exclude_categories=Scam");
    EXPECT_EQ(report_date_text(range), "2007-02-03 to 2007-02-05");
    EXPECT_EQ(report_filters_text(range),
              "Date: 2007-02-03 to 2007-02-05; Excluded categories: Scam; Domains: .com; "
              "Excluded domains: ads.com; Excluded users: bob");
    EXPECT_EQ(report_sort_order_text(query_of("")), "(sorted by traffic)");
    EXPECT_EQ(report_sort_order_text(query_of("id=summary-by-host")), "");
}

TEST(ReportTexts, NumbersAndGauges) {
    const std::pair<double, const char*> numbers[] = {
        {1234567, "1,234,567"}, {999, "999"}, {1000, "1,000"}, {0.4, " "}, {0, " "}, {12345, "12,345"},
        {1e15, "1,000,000,000,000,000"}};
    // Amounts that round to zero print as one blank, not as 0 or an empty text.
    for (const auto& [value, text] : numbers) EXPECT_EQ(format_report_number(value), text) << value;
    EXPECT_EQ(traffic_gauge(30, 60), std::string(25, '|'));
    EXPECT_EQ(traffic_gauge(60, 60), std::string(50, '|'));
    // 1 / 60 * 50 is 0.83, and the fraction is cut, so no bar is drawn.
    EXPECT_EQ(traffic_gauge(1, 60), "");
    // A scale below 1 gives an empty gauge; plain division would ask for 500 bars.
    EXPECT_EQ(traffic_gauge(5, 0.5), "");
}

}  // namespace
}  // namespace kelp
