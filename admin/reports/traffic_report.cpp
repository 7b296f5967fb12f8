/*
 * Fills a report template with traffic figures and gives the report kinds their grouping and their
 * links to narrower reports. Rendering first loads the date range into collector_, sums the totals
 * in one walk over the rows and then sets cursor_ back to the start for the template. While the
 * engine runs, each loop step moves the next record into row_, and variables are answered from
 * row_, totals_ and query_. The totals must be complete before the first line is written, because
 * the gauges of each row are scaled by them.
 */
#include "admin/reports/traffic_report.h"

#include <algorithm>

#include "foundation/files/file_stream.h"
#include "foundation/files/paths.h"
#include "foundation/html/html_escape.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"
#include "foundation/time/date_text.h"
#include "foundation/url/host_name.h"

namespace kelp {

namespace {

// An empty form field arrives as a parameter without a value. Dropping it lets ReportQuery treat
// the field as not given, and keeps it out of the links built from url_.
Url without_empty_parameters(const Url& url) {
    Url copy = url;
    copy.drop_empty_parameters();
    return copy;
}

TrafficSort sort_of(const ReportQuery& query) { return query.by_traffic ? TrafficSort::by_traffic : TrafficSort::none; }

// The hour at the end of a variable name: decimal digits (a leading zero is still decimal,
// so "08" is hour 8), a rest that is no number reads as 0, an empty rest as none.
int hour_of(std::string_view rest) {
    if (rest.empty()) return -1;
    int hour = 0;
    std::size_t i = 0;
    // Stops once the number has reached 100, so a long run of digits cannot overflow: "12345" ends
    // as 123, which valid_hour refuses. "8x" reads as 8.
    for (; i < rest.size() && is_digit(rest[i]) && hour < 100; ++i) hour = hour * 10 + (rest[i] - '0');
    return hour;
}

// Guards the index into the hourly figures; it also refuses the -1 that hour_of gives for an empty
// rest.
bool valid_hour(int hour) { return hour >= 0 && hour < TrafficCounters::kHours; }

}  // namespace

// The members are built in the order the class declares them, and each needs the one before:
// query_ reads the cleaned url_, collector_ takes its sorting from query_, and cursor_ walks
// collector_. Reordering the fields would break this.
TrafficReport::TrafficReport(const Url& request_url, TrafficGrouping grouping, Date today)
    : url_(without_empty_parameters(request_url)),
      query_(url_, today),
      collector_(grouping, sort_of(query_)),
      cursor_(collector_) {}

bool TrafficReport::render(Stream& output, std::string_view traffic_directory, std::string_view template_directory) {
    prepare(traffic_directory);
    FileStream file;
    // The lower-case id is the file name. For a report made by make_traffic_report it is one of
    // six fixed names, since no other id gets that far.
    if (file.open(join_path(template_directory, query_.id), kModeRead)) {
        BufferedStream input(file, 4096);
        run(input, output);
    }
    return output.flush();
}

void TrafficReport::prepare(std::string_view traffic_directory) {
    // The selections go in before any file is read, so the collector already holds them when the
    // records arrive.
    collector_.set_hosts(query_.hosts, query_.exclude_hosts);
    collector_.users().set(query_.users, query_.exclude_users);
    collector_.categories().set(query_.categories, query_.exclude_categories);
    load_traffic_range(traffic_directory, query_.start, query_.end, collector_);
    compute_totals();
    collector_.finish();
    // The cursor from the constructor was made before anything was loaded, and compute_totals
    // walked with one of its own. A new cursor starts the template at the first row.
    cursor_ = TrafficCursor(collector_);
}

void TrafficReport::prepare_single_row(std::string_view traffic_directory) {
    // The qualified name switches off virtual dispatch. LoadAnalysisReport::prepare calls this
    // method, so a plain call to prepare would come straight back here and recurse without end.
    TrafficReport::prepare(traffic_directory);
    cursor_.next(row_);
}

// Uses row_ as scratch space, so what it held before is lost. The rows that the template shows are
// read again afterwards through cursor_.
void TrafficReport::compute_totals() {
    totals_ = TrafficTotals{};
    collector_.finish();
    TrafficCursor walk(collector_);
    while (walk.next(row_)) {
        totals_.download += row_.bytes_read.total;
        totals_.upload += row_.bytes_written.total;
        totals_.max_row_download = std::max(totals_.max_row_download, row_.bytes_read.total);
        totals_.max_row_upload = std::max(totals_.max_row_upload, row_.bytes_written.total);
        totals_.max_hourly_download = std::max(totals_.max_hourly_download, row_.bytes_read.max_hourly());
        totals_.max_hourly_upload = std::max(totals_.max_hourly_upload, row_.bytes_written.max_hourly());
    }
}

bool TrafficReport::next_row() { return cursor_.next(row_); }

// Takes the first row, so a report without rows skips the block. The argument is ignored and
// cursor_ is not rewound, so the loops of a template share a single pass over the rows.
bool TrafficReport::begin_loop(const std::string&) { return next_row(); }

bool TrafficReport::next_loop_iteration(LoopFrame&) { return next_row(); }

std::string TrafficReport::link_with(
    std::initializer_list<std::pair<std::string_view, std::string_view>> parameters) const {
    // Works on a copy, so url_ stays as requested for the next row's link. Parameters that are not
    // named in the call, such as a date range, carry over.
    Url link = url_;
    for (const auto& [name, value] : parameters) link.set_parameter(name, value);
    return link.to_text();
}

// The hour is not checked here, so callers must test it with valid_hour first.
double TrafficReport::hourly_bytes(char measure, int hour) const {
    const auto h = static_cast<std::size_t>(hour);
    const double read = row_.bytes_read.hourly[h];
    const double written = row_.bytes_written.hourly[h];
    return measure == 't' ? read + written : measure == 'd' ? read : written;
}

// The order of the tests matters: the gauge names come before the plain prefixes. Were "traffic-"
// tested first, "traffic-gauge" would be taken for an hourly figure with the rest "gauge", which
// hour_of reads as hour 0. The name "date" means the row's day here and hides the run date of the
// base engine, which stays reachable as "date-ymd".
bool TrafficReport::resolve_variable(const std::string& name, std::string& value) {
    const TrafficCounters& read = row_.bytes_read;
    const TrafficCounters& written = row_.bytes_written;
    const double hourly_scale = totals_.max_hourly_download + totals_.max_hourly_upload;
    // Download, upload and combined gauges share one scale, so their bars can be compared. The two
    // maxima may come from different rows, and their sum is at least the traffic of any row, so no
    // bar passes 50. With maxima of 300 down and 100 up, a row with 300 down gets 300 / 400 x 50 =
    // 37.5, cut to 37 bars.
    const double row_scale = totals_.max_row_download + totals_.max_row_upload;
    // Texts from the traffic files and the request are escaped: they land in a page.
    if (name == "report-date") {
        value = html_escape(report_date_text(query_));
    } else if (name == "filters") {
        value = html_escape(report_filters_text(query_));
    } else if (name == "sort-order") {
        value = report_sort_order_text(query_);
    } else if (name == "date") {
        value = format_date(row_.date);
    } else if (name == "host") {
        value = html_escape(row_.host);
    } else if (name == "domain2") {
        value = html_escape(base_domain(row_.host));
    } else if (name == "user" || name == "client") {
        value = html_escape(row_.user_display_text());
    } else if (name == "detail-url") {
        // A link with several parameters contains "&", which has to be escaped inside an HTML
        // attribute.
        value = html_escape(row_link());
    } else if (name == "category") {
        value = html_escape(row_.category);
    } else if (name == "total-download") {
        value = format_report_number(totals_.download);
    } else if (name == "total-upload") {
        value = format_report_number(totals_.upload);
    } else if (name == "total-traffic") {
        value = format_report_number(totals_.download + totals_.upload);
    } else if (name == "download") {
        value = format_report_number(read.total);
    } else if (name == "upload") {
        value = format_report_number(written.total);
    } else if (name == "traffic") {
        value = format_report_number(read.total + written.total);
    } else if (name.starts_with("traffic-gauge-") || name.starts_with("download-gauge-") ||
               name.starts_with("upload-gauge-")) {
        // The 7 is the length of "-gauge-": in "upload-gauge-08" that text is found at 6, so the
        // rest starts at 13 and gives hour 8.
        const int hour = hour_of(std::string_view(name).substr(name.find("-gauge-") + 7));
        value = valid_hour(hour) ? traffic_gauge(hourly_bytes(name[0], hour), hourly_scale) : "";
    } else if (name == "traffic-gauge") {
        value = traffic_gauge(read.total + written.total, row_scale);
    } else if (name == "download-gauge") {
        value = traffic_gauge(read.total, row_scale);
    } else if (name == "upload-gauge") {
        value = traffic_gauge(written.total, row_scale);
    } else if (name.starts_with("download-") || name.starts_with("upload-") || name.starts_with("traffic-")) {
        const int hour = hour_of(std::string_view(name).substr(name.find('-') + 1));
        // The first letter of the name, t, d or u, is the measure that hourly_bytes expects. An
        // hour out of range gives an empty text, and the reference still counts as known, so it
        // vanishes from the page.
        value = valid_hour(hour) ? format_report_number(hourly_bytes(name[0], hour)) : "";
    } else {
        return TemplateEngine::resolve_variable(name, value);
    }
    return true;
}

namespace {

// Overrides no row_link, so "detail-url" is empty in this kind.
class HostSummaryReport : public TrafficReport {
public:
    HostSummaryReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::host, today) {}
};

class DomainSummaryReport : public TrafficReport {
public:
    DomainSummaryReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::domain, today) {}

protected:
    std::string row_link() const override {
        const std::string domain = base_domain(row().host);
        // Leads from a domain to the hosts in it. The row's domain takes the place of this
        // report's own hosts selection, while exclude_hosts carries over.
        return link_with({{"id", "summary-by-host"}, {"hosts", domain}});
    }
};

class DateSummaryReport : public TrafficReport {
public:
    DateSummaryReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::date, today) {}

protected:
    std::string row_link() const override {
        const std::string day = format_date(row().date);
        // The day goes in as both ends of the range. Without "custom" the two dates would not
        // count, and the preset of this report would still apply.
        return link_with({{"id", "summary-by-domain"},
                          {"bytraffic", "1"},
                          {"daterange", "custom"},
                          {"startdate", day},
                          {"enddate", day}});
    }
};

class LoadAnalysisReport : public TrafficReport {
public:
    LoadAnalysisReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::none, today) {}

protected:
    // Its one row is no loop: its blocks are skipped as the base engine skips them.
    bool begin_loop(const std::string& argument) override { return TemplateEngine::begin_loop(argument); }
    bool next_loop_iteration(LoopFrame& frame) override { return TemplateEngine::next_loop_iteration(frame); }
    // Fetches the one row up front, because with its loops skipped nothing else would read it.
    void prepare(std::string_view traffic_directory) override { prepare_single_row(traffic_directory); }
};

class UserSummaryReport : public TrafficReport {
public:
    UserSummaryReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::user, today) {}

protected:
    std::string row_link() const override {
        const std::string user = row().user_display_text();
        // The empty exclude_users overrides the exclusions in this report's URL, so that the row's
        // user alone makes the selection.
        return link_with({{"id", "summary-by-domain"}, {"bytraffic", "1"}, {"users", user}, {"exclude_users", ""}});
    }
};

class CategorySummaryReport : public TrafficReport {
public:
    CategorySummaryReport(const Url& url, Date today) : TrafficReport(url, TrafficGrouping::category, today) {}

protected:
    bool resolve_variable(const std::string& name, std::string& value) override {
        const bool known = TrafficReport::resolve_variable(name, value);
        // Must follow the base call, which is what fills in the row's category.
        if (name == "category" && value.empty()) value.push_back('?');
        return known;
    }
    std::string row_link() const override {
        // In a name list "?" selects the empty name. An empty value would be dropped from the new
        // request, and the link would lose its category selection.
        const std::string category = row().category.empty() ? "?" : row().category;
        return link_with(
            {{"id", "summary-by-domain"}, {"bytraffic", "1"}, {"categories", category}, {"exclude_categories", ""}});
    }
};

}  // namespace

// The ids are the values offered by kReportKinds. The caller owns the report and must test for
// null before using it.
std::unique_ptr<TrafficReport> make_traffic_report(std::string_view id, const Url& request_url, Date today) {
    if (id == "summary-by-host") return std::make_unique<HostSummaryReport>(request_url, today);
    if (id == "summary-by-domain") return std::make_unique<DomainSummaryReport>(request_url, today);
    if (id == "summary-by-date") return std::make_unique<DateSummaryReport>(request_url, today);
    if (id == "load-analysis") return std::make_unique<LoadAnalysisReport>(request_url, today);
    if (id == "summary-by-user") return std::make_unique<UserSummaryReport>(request_url, today);
    if (id == "summary-by-category") return std::make_unique<CategorySummaryReport>(request_url, today);
    return nullptr;
}

}  // namespace kelp
