/*
 * Builds form controls as strings by appending markup and escaped values. Check boxes and radio
 * buttons share choice_input; text fields and text areas write their own markup. Controls with a
 * label take an id from unique_element_id and repeat it in the label's "for", which ties the two
 * together in the browser. The only shared state is the atomic id counter, so calls from several
 * threads need no lock.
 */
#include "foundation/html/html_widgets.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

std::atomic<unsigned> element_counter{0};

// Appends ' name="value"' with the value escaped.
void append_attribute(std::string& html, std::string_view name, std::string_view value) {
    html += ' ';
    html += name;
    html += "=\"";
    html += html_escape(value);
    html += '"';
}

// The type is written without escaping, so callers must pass a plain literal, as html_checkbox and
// html_radio do.
std::string choice_input(std::string_view type, std::string_view label, std::string_view name,
                         std::string_view value, bool checked) {
    // Taken once and kept, because a second call would return a different id and the label would
    // no longer point at the input.
    const std::string id = unique_element_id(name);
    std::string html = "<input name=\"";
    html += html_escape(name);
    html += "\" id=\"";
    html += html_escape(id);
    html += "\" type=\"";
    html += type;
    html += "\" value=\"";
    html += html_escape(value);
    html += '"';
    if (checked) html += " checked";
    html += '>';
    html += html_label(label, id);
    return html;
}

// Counts by letting next_line move position through the text until it reports no further line.
int line_count(std::string_view text) {
    int count = 0;
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) ++count;
    return count;
}

}  // namespace

std::string unique_element_id(std::string_view name) {
    // Relaxed order is enough, since the counter guards no other data. When another thread gets in
    // first, the exchange reloads current and next is worked out again, so two calls do not share
    // one step.
    unsigned current = element_counter.load(std::memory_order_relaxed);
    unsigned next;
    do {
        next = (current + 1) % 1000;
    } while (!element_counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    // Holds '_', three digits and the final NUL, five bytes; the modulo keeps next at 999 or less.
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "_%03u", next);
    std::string id(name.substr(0, 99));
    id += suffix;
    return id;
}

std::string html_label(std::string_view text, std::string_view id) {
    std::string html = "<label for=\"";
    html += html_escape(id);
    html += "\">";
    html += html_escape(text);
    html += "</label> ";
    return html;
}

std::string html_checkbox(std::string_view label, std::string_view name, std::string_view value, bool checked) {
    return choice_input("checkbox", label, name, value, checked);
}

std::string html_radio(std::string_view label, std::string_view name, std::string_view value, bool checked) {
    return choice_input("radio", label, name, value, checked);
}

std::string html_text_input(std::string_view label, std::string_view name, std::string_view value, int size,
                            bool in_table) {
    // Drawn even without a label, when it is not written, so the counter moves on in either case.
    const std::string id = unique_element_id(name);
    std::string html;
    if (in_table) html += "<td>";
    if (!label.empty()) {
        html += html_label(label, id);
        html += "&nbsp; ";
    }
    // With in_table the first cell is written even when the label is empty, so the fields of a
    // table stay in the same column.
    if (in_table) html += "</td><td>";
    html += "<input type=\"text\" name=\"";
    html += html_escape(name);
    html += '"';
    if (!label.empty()) {
        append_attribute(html, "id", id);
    }
    if (!value.empty()) {
        append_attribute(html, "value", value);
    }
    html += " size=";
    html += format_int(size);
    html += '>';
    if (in_table) html += "</td>";
    return html;
}

std::string html_hidden(std::string_view name, std::string_view value) {
    std::string html = "<input name=\"";
    html += html_escape(name);
    html += "\" type=\"hidden\" value=\"";
    html += html_escape(value);
    html += "\">";
    return html;
}

std::string html_submit(std::string_view name, std::string_view value, std::string_view title) {
    std::string html = "<input name=\"";
    html += html_escape(name);
    html += "\" type=\"submit\" value=\"";
    html += html_escape(value);
    html += '"';
    if (!title.empty()) {
        append_attribute(html, "title", title);
    }
    html += '>';
    return html;
}

std::string html_textarea(std::string_view label, std::string_view name, std::string_view value, int rows,
                          int cols) {
    const std::string id = unique_element_id(name);
    // A count of 0 or 1 gives 2 rows, 3 lines give 4, and 20 lines are clamped to 7 and give 8.
    if (rows == 0) rows = std::clamp(line_count(value), 1, 7) + 1;
    std::string html;
    if (!label.empty()) {
        std::string text(label);
        text += ':';
        html += html_label(text, id);
        html += "<br>\r\n";
    }
    html += "<textarea name=\"";
    html += html_escape(name);
    html += '"';
    if (!label.empty()) {
        append_attribute(html, "id", id);
    }
    html += " rows=";
    html += format_int(rows);
    html += " cols=";
    html += format_int(cols);
    // HTML parsers drop one line break right after the opening tag, so this one is not shown and a
    // value that begins with a line break keeps its own.
    html += ">\r\n";
    html += html_escape(value);
    html += "</textarea>";
    return html;
}

}  // namespace kelp
