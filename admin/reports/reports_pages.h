// The reports form "/reports" (a framed page whose GET form asks "/report" for a traffic
// report, preset from its own query) and the report page "/report" (one of the six
// traffic reports, streamed in chunks from its template).
#pragma once

#include <string>
#include <string_view>

#include "admin/reports/report_query.h"

namespace kelp {

class AdminExchange;

// An option of a select, marked selected when its value equals current; the fixed texts
// of the form are written as they stand.
std::string report_form_option(std::string_view current, std::string_view label, std::string_view value);
// A table row with a label for the field and a text input holding the escaped value, then
// the hint.
std::string report_form_text_row(std::string_view name, std::string_view label, std::string_view value,
                                 std::string_view hint);
// The body of the reports form for the query.
std::string reports_form_body(const ReportQuery& query);

// Both take the administrator's access check first.
void reports_page(AdminExchange& exchange);
void report_page(AdminExchange& exchange);

}  // namespace kelp
