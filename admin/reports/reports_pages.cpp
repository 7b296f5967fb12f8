/*
 * Builds the traffic reports form and serves a finished report. The form body is put together as
 * HTML text from two fixed tables of choices and a ReportQuery read from the page's own URL, so a
 * query string presets the fields. Submitting the form sends a GET to /report, where the id picks
 * a TrafficReport that renders straight into the client's stream. The response head goes out
 * before rendering starts, so the status can no longer change once the traffic files are being
 * read.
 */
#include "admin/reports/reports_pages.h"

#include <array>
#include <utility>

#include "admin/page_frame.h"
#include "admin/reports/traffic_report.h"
#include "engine/handler/admin_exchange.h"
#include "engine/handler/own_responses.h"
#include "engine/server/process_objects.h"
#include "engine/traffic/traffic_logger.h"
#include "foundation/html/html_widgets.h"
#include "foundation/http/chunked_writer.h"

namespace kelp {

namespace {

using Choice = std::pair<std::string_view, std::string_view>;  // value, label

// The values are the ids that make_traffic_report compares exactly, and they also name the
// template files. A new kind needs an entry here, a branch in that function and a template of the
// same name.
constexpr std::array<Choice, 6> kReportKinds = {{
    {"summary-by-host", "Summary by host"},
    {"summary-by-domain", "Summary by 2nd-level domain"},
    {"summary-by-category", "Summary by category"},
    {"summary-by-user", "Summary by user"},
    {"summary-by-date", "Summary by date"},
    {"load-analysis", "Load analysis"},
}};

// The values stay in lower case, because query.daterange is lower-cased and select_of compares it
// exactly.
constexpr std::array<Choice, 9> kDateRanges = {{
    {"custom", "Custom"},
    {"today", "Today"},
    {"yesterday", "Yesterday"},
    {"this-week", "This week"},
    {"this-month", "This month"},
    {"this-year", "This year"},
    {"last-week", "Last week"},
    {"last-month", "Last month"},
    {"last-year", "Last year"},
}};

constexpr std::string_view kSpacerRow = "<tr><td>&nbsp;</td><td></td></tr>\r\n";

// The array length is deduced, so one function serves both tables. The name doubles as the
// element's id, which is what the "for" of label_cell refers to. If no value equals current,
// nothing is marked and the browser shows the first entry: an unknown report id shows "Summary by
// host".
template <std::size_t N>
std::string select_of(std::string_view name, const std::array<Choice, N>& choices, std::string_view current) {
    std::string html = "<select name=\"";
    html += name;
    html += "\" id=\"";
    html += name;
    html += "\">\r\n";
    for (const auto& [value, label] : choices) html += report_form_option(current, label, value);
    html += "</select>";
    return html;
}

// The labels are the form's fixed texts, some with markup ("&nbsp;"): written as they stand.
std::string label_cell(std::string_view label, std::string_view id) {
    std::string html = "<td align=\"right\"><label for=\"";
    html += id;
    html += "\">";
    html += label;
    html += "</label></td>";
    return html;
}

}  // namespace

std::string report_form_option(std::string_view current, std::string_view label, std::string_view value) {
    std::string html = "<option value=\"";
    html += value;
    html += '"';
    if (value == current) html += " selected";
    html += '>';
    html += label;
    html += "</option>\r\n";
    return html;
}

// Only the value is escaped. The name, label and hint go out as markup, so they must be fixed
// texts and not come from a request.
std::string report_form_text_row(std::string_view name, std::string_view label, std::string_view value,
                                 std::string_view hint) {
    std::string html = "<tr valign=\"top\">";
    // The temporary string with the colon lives until the end of this statement, long enough for
    // the string_view that label_cell takes.
    html += label_cell(std::string(label) + ":", name);
    html += "<td><input type=\"text\" name=\"";
    html += name;
    html += "\" id=\"";
    html += name;
    html += "\" value=\"";
    html += html_escape(value);
    html += "\"> <span class=\"dlghint\">";
    html += hint;
    html += "</span></td></tr>\r\n";
    return html;
}

std::string reports_form_body(const ReportQuery& query) {
    std::string body = "<h3>Traffic Reports</h3>\r\n<form method=\"get\" action=\"/report\">\r\n";
    body += "<table border=\"0\">\r\n";
    body += "<tr valign=\"top\">" + label_cell("Report&nbsp;type:", "id") + "<td>";
    body += select_of("id", kReportKinds, query.id);
    body += "<br>";
    // A browser sends a checkbox only when it is ticked, so an unticked box leaves bytraffic out
    // of the query altogether.
    body += html_checkbox("Sort by traffic", "bytraffic", "1", query.by_traffic);
    body += "<br></td></tr>\r\n";
    body += kSpacerRow;
    body += "<tr valign=\"top\">" + label_cell("Date&nbsp;range:", "daterange") + "<td>";
    body += select_of("daterange", kDateRanges, query.daterange);
    body += " <span class=\"dlghint\">Dates below matter only if <i>Custom</i> is selected</span></td></tr>\r\n";
    // Both date texts are empty unless the range is custom, so a preset such as last-week does not
    // show its computed dates in these fields.
    body += report_form_text_row("startdate", "Start date", query.start_date_text(),
                                 "<i>yyyy-mm-dd</i> format, today by default");
    body += report_form_text_row("enddate", "End date", query.end_date_text(),
                                 "If left empty, <i>Start Date</i> is assumed");
    body += kSpacerRow;
    body += report_form_text_row("hosts", "Domains", query.hosts,
                                 "Report on specific domains only, e.g.&nbsp; <i>.com,.net,*porn*</i>");
    body += report_form_text_row("exclude_hosts", "Except for", query.exclude_hosts,
                                 "Domains to exclude from the report<br><br>");
    body += report_form_text_row("categories", "Categories", query.categories,
                                 "Report on specific content categories only, e.g.&nbsp; <i>Adult,Scam</i>");
    body += report_form_text_row("exclude_categories", "Except for", query.exclude_categories,
                                 "Content categories to exclude from the report<br><br>");
    body += report_form_text_row("users", "Users", query.users,
                                 "Report on specific users only, e.g.&nbsp; <i>fred,barney,127.0.0.1</i>");
    body += report_form_text_row("exclude_users", "Except for", query.exclude_users, "Users to exclude from the report");
    body += kSpacerRow;
    body += "<tr><td></td><td>"
            "<input type=\"submit\" value=\"Generate\" title=\"Generate report\"> "
            "<input type=\"reset\" value=\"Reset\" title=\"Reset dialog to defaults\"> "
            "<input type=\"button\" value=\"Help\" title=\"Get a short description\">"
            "</td></tr>\r\n";
    body += "</table>\r\n</form>\r\n";
    return body;
}

void reports_page(AdminExchange& exchange) {
    // The page takes nothing from a request body, but its bytes must not stay on the connection
    // ahead of the next request.
    exchange.drain_request_body();
    send_framed_page(exchange, reports_form_body(ReportQuery(exchange.request_url())), "reports");
}

void report_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    const Url url = exchange.request_url();
    // The kind is named exactly; the form's default kind is not the page's.
    std::unique_ptr<TrafficReport> report = make_traffic_report(url.parameter("id"), url);
    // An id in another letter case makes no report, although ReportQuery alone would lower-case
    // it. The test comes before the head is sent, while a 404 is still possible.
    if (!report) {
        exchange.finish(exchange.send_error_page(404, ""));
        return;
    }
    // An HTTP/1.0 client cannot read chunks: it gets the body as it comes, ended by the
    // close.
    const bool chunked = exchange.request().version().compare(HttpVersion{1, 1}) >= 0;
    HttpResponse head;
    head.set_version(HttpVersion{1, 1});
    head.set_status(200);
    head.set_reason("OK");
    // An expiry date in the past keeps caches from serving an old report as a fresh one.
    head.set_header("Expires", kExpiresInThePast);
    if (chunked) head.set_header("Transfer-Encoding", "Chunked");
    if (!exchange.send_response_head(head)) {
        exchange.finish(false);
        return;
    }
    const std::string traffic_directory = traffic_logger().directory();
    const std::string template_directory = exchange.objects().report_dir;
    // Stays false on the unchunked path even when rendering went well, because there only the
    // close marks the end of the body.
    bool sent = false;
    if (chunked) {
        ChunkedWriter writer(exchange.client_stream());
        sent = report->render(writer, traffic_directory, template_directory);
        // The call to finish stands on the left so that it runs even after a failed render; with
        // the operands swapped, a false sent would skip it. The result is true only if both
        // succeeded.
        sent = writer.finish() && sent;
    } else {
        BodyWriter writer(exchange.client_stream());
        report->render(writer, traffic_directory, template_directory);
        writer.finish();
    }
    exchange.finish(sent);
}

}  // namespace kelp
