// The six traffic reports over real day files in a temporary folder and small templates of
// the test's own: grouping, sorting, totals, row links, hour variables and gauges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/reports/traffic_report.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/memory_stream.h"
#include "support/calendar_day.h"
#include "support/scratch_directory.h"

namespace kelp {
namespace {

// The rendering tests write a template, run a report over the fixture's day files and compare the
// output. SetUp stores four records over two days through add_day; render lets the query's id pick
// the report, saves the template under that id and returns the text. gtest builds a new fixture
// for each test, so a day added by one test is not part of another's data. record books one
// connect and puts all bytes under a single hour, which the hourly checks depend on.
TrafficRecord record(const std::string& host, const std::string& user, const std::string& category, int hour,
                     double read, double written) {
    TrafficRecord r;
    r.host = host;
    r.user = user;
    r.category = category;
    r.connects = 1;
    r.bytes_read.add(hour, read);
    r.bytes_written.add(hour, written);
    return r;
}

class TrafficReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        add_day(test::calendar_day(2007, 2, 3), {record("www.example.com", "", "News", 9, 1000, 100),
                                  record("ads.example.com", "fred", "", 10, 500, 50),
                                  record("big.other.org", "fred", "Adult", 9, 3000, 30)});
        add_day(test::calendar_day(2007, 2, 4), {record("www.example.com", "", "News", 23, 2000, 200)});
    }

    void add_day(const Date& date, const std::vector<TrafficRecord>& records) {
        char name[32];
        // The report finds a day by this file name, for example traffic20070203, so the zero
        // padding matters.
        std::snprintf(name, sizeof name, "traffic%04d%02d%02d", date.year, date.month, date.day);
        MemoryStream text;
        // ASSERT_TRUE leaves only add_day, before the file is written; the caller carries on, with
        // the test marked as failed.
        for (const TrafficRecord& r : records) ASSERT_TRUE(r.write(text));
        test::write_file(data.file(name), text.text());
    }

    // Renders the report of the query with the template text as its id's template.
    std::string render(const std::string& query, const std::string& template_text) {
        const Url url("http://localhost:8080/report?" + query);
        std::unique_ptr<TrafficReport> report = make_traffic_report(url.parameter("id"), url, test::calendar_day(2007, 2, 4));
        // An id that makes no report gives a null pointer; the marker text turns that into a
        // failed comparison instead of a crash.
        if (!report) return "<no report>";
        // The template must be in place before render runs, under the id as the report's own query
        // holds it.
        test::write_file(templates.file(report->query().id), template_text);
        MemoryStream out;
        EXPECT_TRUE(report->render(out, data.path().string(), templates.path().string()));
        return out.text();
    }

    test::ScratchDirectory data;
    test::ScratchDirectory templates;
};

// It has no leading or trailing &, so each test adds one after its own parameters.
constexpr const char* kRange = "daterange=custom&startdate=2007-02-03&enddate=2007-02-04";

TEST_F(TrafficReportTest, OnlyTheSixIdsAsWrittenMakeAReport) {
    for (const char* id : {"summary-by-host", "summary-by-domain", "summary-by-date", "load-analysis",
                           "summary-by-user", "summary-by-category"})
        EXPECT_NE(make_traffic_report(id, Url("http://localhost/report"), {}), nullptr) << id;
    // The factory compares ids exactly, although ReportQuery lower-cases them. The id also names
    // the template file, so one with a path in it must give no report.
    for (const char* id : {"", "Summary-By-Host", "summary", "../summary-by-host"})
        EXPECT_EQ(make_traffic_report(id, Url("http://localhost/report"), {}), nullptr) << id;
}

TEST_F(TrafficReportTest, HostRowsInNameOrderOrByTrafficWithTotals) {
    const std::string rows = "@@loop\n@host@=@traffic@\n@@end\ntotal @total-download@/@total-upload@/@total-traffic@";
    // Read bytes are 1000 + 500 + 3000 + 2000 = 6500 and written bytes 380, together 6880. The
    // totals cover all rows and are still available after the loop has ended.
    EXPECT_EQ(render(std::string("id=summary-by-host&") + kRange, rows),
              "ads.example.com=550\r\nbig.other.org=3,030\r\nwww.example.com=3,300\r\ntotal 6,500/380/6,880\r\n");
    EXPECT_EQ(render(std::string("id=summary-by-host&bytraffic=1&") + kRange, rows),
              "www.example.com=3,300\r\nbig.other.org=3,030\r\nads.example.com=550\r\ntotal 6,500/380/6,880\r\n");
}

TEST_F(TrafficReportTest, ASecondRowLoopFindsNoRowsAndTheLastRowStaysVisible) {
    // The first loop uses up the rows and the second does not rewind, so its block is skipped.
    // Variables outside a loop still read the row reached last.
    EXPECT_EQ(render(std::string("id=summary-by-host&") + kRange, "@@loop\n@host@\n@@end\n@@loop\nagain @host@\n@@end\nlast @host@"),
              "ads.example.com\r\nbig.other.org\r\nwww.example.com\r\nlast www.example.com\r\n");
}

TEST_F(TrafficReportTest, RowLinksCarryTheReportsOtherParameters) {
    // Each row's link narrows both startdate and enddate to the row's own day, and & is written as
    // &amp; because the link goes into HTML.
    EXPECT_EQ(render(std::string("id=summary-by-date&") + kRange, "@@loop\n@date@ @detail-url@\n@@end"),
              "2007-02-03 http://localhost:8080/report?id=summary-by-domain&amp;daterange=custom&amp;"
              "startdate=2007-02-03&amp;enddate=2007-02-03&amp;bytraffic=1\r\n"
              "2007-02-04 http://localhost:8080/report?id=summary-by-domain&amp;daterange=custom&amp;"
              "startdate=2007-02-04&amp;enddate=2007-02-04&amp;bytraffic=1\r\n");
    // The www and ads hosts share one example.com row. Its link keeps the full range and passes
    // the domain on as hosts.
    EXPECT_EQ(render(std::string("id=summary-by-domain&") + kRange, "@@loop\n@domain2@ @detail-url@\n@@end"),
              "example.com http://localhost:8080/report?id=summary-by-host&amp;daterange=custom&amp;"
              "startdate=2007-02-03&amp;enddate=2007-02-04&amp;hosts=example.com\r\n"
              "other.org http://localhost:8080/report?id=summary-by-host&amp;daterange=custom&amp;"
              "startdate=2007-02-03&amp;enddate=2007-02-04&amp;hosts=other.org\r\n");
    // The localhost row comes before fred because the order follows the stored empty name, not the
    // shown one.
    EXPECT_EQ(render(std::string("id=summary-by-user&") + kRange, "@@loop\n@user@ @traffic@\n@@end"),
              "localhost 3,300\r\nfred 3,580\r\n");  // the stored form of a local user is empty
}

TEST_F(TrafficReportTest, CategoriesWithoutANameShowAndSelectAsAQuestionMark) {
    const std::string text = render(std::string("id=summary-by-category&") + kRange,
                                    "@@loop\n@category@ @traffic@ @detail-url@\n@@end");
    // The question mark is encoded as %3F in the link so that it stays part of the parameter's
    // value.
    EXPECT_NE(text.find("? 550 http://localhost:8080/report?id=summary-by-domain&amp;daterange=custom&amp;"
                        "startdate=2007-02-03&amp;enddate=2007-02-04&amp;bytraffic=1&amp;categories=%3F"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Adult 3,030 "), std::string::npos) << text;
    EXPECT_NE(text.find("News 3,300 "), std::string::npos) << text;
}

TEST_F(TrafficReportTest, SelectionsNarrowTheRows) {
    const std::string rows = "@@loop\n@host@\n@@end\n@filters@";
    EXPECT_EQ(render(std::string("id=summary-by-host&users=fred&") + kRange, rows),
              "ads.example.com\r\nbig.other.org\r\nDate: 2007-02-03 to 2007-02-04; Users: fred\r\n");
    // Exclusion is applied on top of the selection: *.example.com admits www and ads, then ads.*
    // removes ads.
    EXPECT_EQ(render(std::string("id=summary-by-host&hosts=*.example.com&exclude_hosts=ads.*&") + kRange, rows),
              "www.example.com\r\nDate: 2007-02-03 to 2007-02-04; Domains: *.example.com; "
              "Excluded domains: ads.*\r\n");
}

TEST_F(TrafficReportTest, LoadAnalysisMergesEverythingIntoOneRowOfHours) {
    // An hour may be written with or without a leading zero. Hour 24 and a missing hour give
    // nothing, while the x gives the single blank used for a zero amount. The one merged row is
    // ready without a loop, so the loop block is skipped.
    const std::string text = render(std::string("id=load-analysis&") + kRange,
                                    "@download-9@|@download-09@|@download-10@|@upload-23@|@traffic-23@|"
                                    "[@download-24@][@download-@][@download-x@]\n"
                                    "@traffic-gauge-9@\n@download-gauge-23@\n@@loop\nskipped\n@@end");
    // Hour 9: 4000 read, 130 written; the hourly scale is 4000 + 200 (the largest hours).
    EXPECT_EQ(text, "4,000|4,000|500|200|2,200|[][][ ]\r\n" + std::string(49, '|') + "\r\n" + std::string(23, '|') +
                        "\r\n");
}

TEST_F(TrafficReportTest, GaugesOfARowShareOneScale) {
    const std::string text =
        render(std::string("id=summary-by-host&bytraffic=1&") + kRange, "@@loop\n@traffic-gauge@,@download-gauge@,@upload-gauge@\n@@end");
    // Scale: the largest row download (3000) + the largest row upload (300).
    EXPECT_EQ(text, std::string(50, '|') + "," + std::string(45, '|') + "," + std::string(4, '|') + "\r\n" +
                        std::string(45, '|') + "," + std::string(45, '|') + "," + "\r\n" +
                        std::string(8, '|') + "," + std::string(7, '|') + "," + "\r\n");
}

TEST_F(TrafficReportTest, NoTrafficOrNoTemplate) {
    // A day without a file is no error: the template is still rendered, with no rows, a blank
    // total and an empty gauge.
    EXPECT_EQ(render("id=summary-by-host&date=2001-01-01", "@@loop\nrow\n@@end\n[@total-traffic@][@traffic-gauge@]"),
              "[ ][]\r\n");
    const Url url("http://localhost/report?id=summary-by-host");
    std::unique_ptr<TrafficReport> report = make_traffic_report("summary-by-host", url, test::calendar_day(2007, 2, 4));
    MemoryStream out;
    // A missing template also counts as success, so a caller sees it only by the empty output.
    EXPECT_TRUE(report->render(out, data.path().string(), templates.path().string() + "/missing"));
    EXPECT_EQ(out.text(), "");
}

TEST_F(TrafficReportTest, NamesFromTheTrafficFilesAreEscaped) {
    add_day(test::calendar_day(2007, 2, 5), {record("<b>evil</b>", "a&b", "<i>", 1, 10, 1)});
    // The escaping happens when a variable is filled in, so markup in the template itself is not
    // affected. A user row also still gives the host and category of its record.
    EXPECT_EQ(render("id=summary-by-user&date=2007-02-05", "@@loop\n@host@ @user@ @category@\n@@end"),
              "&lt;b&gt;evil&lt;/b&gt; a&amp;b &lt;i&gt;\r\n");
}

}  // namespace
}  // namespace kelp
