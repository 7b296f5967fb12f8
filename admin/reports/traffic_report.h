// One traffic report: the daily traffic files of the query's date range read through a
// collector with the report kind's grouping and selections, and a template from the report
// template directory filled with the report's variables, a loop repeating once per row.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "admin/reports/report_query.h"
#include "admin/reports/template_engine.h"
#include "engine/traffic/traffic_collector.h"
#include "engine/traffic/traffic_record.h"
#include "foundation/url/url.h"

namespace kelp {

struct TrafficTotals {
    double download = 0;  // the rows' read totals summed
    double upload = 0;    // the rows' written totals summed
    double max_row_download = 0;
    double max_row_upload = 0;
    double max_hourly_download = 0;
    double max_hourly_upload = 0;
};

class TrafficReport : public TemplateEngine {
public:
    // today: the day the date presets count from (empty: now).
    TrafficReport(const Url& request_url, TrafficGrouping grouping, Date today = {});

    // Reads the traffic of the range from the directory, then fills the template named
    // like the report's id in template_directory into the output; false when writing failed.
    // A template that cannot be opened gives an empty page.
    bool render(Stream& output, std::string_view traffic_directory, std::string_view template_directory);

    const ReportQuery& query() const { return query_; }
    const TrafficTotals& totals() const { return totals_; }

protected:
    bool resolve_variable(const std::string& name, std::string& value) override;
    // Row kinds repeat a loop once per row.
    bool begin_loop(const std::string& argument) override;
    bool next_loop_iteration(LoopFrame& frame) override;

    // Sets the selections, reads the range, computes the totals and rewinds the rows.
    virtual void prepare(std::string_view traffic_directory);
    virtual void compute_totals();
    // The link of the current row; empty for kinds without one.
    virtual std::string row_link() const { return ""; }

    // The one merged record of the range becomes the row.
    void prepare_single_row(std::string_view traffic_directory);
    // Reads the next row; false after the last.
    bool next_row();
    // A copy of the report's URL with the parameters set, as text.
    std::string link_with(std::initializer_list<std::pair<std::string_view, std::string_view>> parameters) const;

    const TrafficRecord& row() const { return row_; }
    // The row's bytes at the hour (0..23): 't' traffic (both ways), 'd' download, else upload.
    double hourly_bytes(char measure, int hour) const;

private:
    Url url_;
    ReportQuery query_;
    TrafficCollector collector_;
    TrafficCursor cursor_;
    TrafficRecord row_;
    TrafficTotals totals_;
};

// The report of an id given exactly as one of the six kinds ("summary-by-host",
// "summary-by-domain", "summary-by-date", "load-analysis", "summary-by-user",
// "summary-by-category"); none for any other id.
std::unique_ptr<TrafficReport> make_traffic_report(std::string_view id, const Url& request_url, Date today = {});

}  // namespace kelp
