/*
 * Builds the HTML of the filter editor and of the new-filter form as strings, without sending
 * anything. The editor body puts the list column, sized by the longest name, beside the update
 * form of the selected filter, and the smaller builders supply its rows, bullets and buttons.
 * Hidden fields carry the filter's name, position and view into the post, where run_filter_command
 * reads them back. Nothing here takes the manager's lock, so the caller must hold it until the
 * body is complete, because filter pointers from the list are used throughout.
 */
#include "admin/filter_editor.h"

#include <algorithm>
#include <array>

#include "admin/form_guard.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/html/html_escape.h"
#include "foundation/html/html_widgets.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/numbers.h"

namespace kelp {

namespace {

constexpr int kRawRows = 20;
constexpr int kColumns = 52;
constexpr int kNarrowestList = 150;
// The cap applies after the margin is added, so it limits the whole column and not just the text.
constexpr int kWidestList = 370;
constexpr int kListMargin = 50;
constexpr int kPixelsPerByte = 8;

struct CommandButton {
    std::string_view value;
    std::string_view title;
};

// run_filter_command recognises these two by the words "form" and "raw" inside the lowered
// command, so a changed value must keep its word and must not contain the other's.
constexpr CommandButton kFormButton = {"Form", "Switch to form mode"};
constexpr CommandButton kRawButton = {"Raw", "Switch to raw mode"};

// The buttons before and after the view switch. The blanks around " < " and " > " are part
// of the values; the command is read trimmed.
constexpr std::array<CommandButton, 3> kLeadingButtons = {{
    {"Apply", "Save changes"},
    {"Clone", "Make a copy of this filter"},
    {"Delete", "Delete this filter"},
}};
constexpr std::array<CommandButton, 5> kTrailingButtons = {{
    {"<<", "Move this filter to the top of the list"},
    {" < ", "Move this filter up"},
    {" > ", "Move this filter down"},
    {">>", "Move this filter to the bottom of the list"},
    {"Help", ""},
}};

// Neither argument is escaped, so pass fixed text and never a filter's name.
std::string bullet_image(std::string_view image, std::string_view text) {
    return "<img border=0 align=\"bottom\" src=\"" + std::string(image) + "\" alt=\"" + std::string(text) +
           "\">";
}

// The legend below the list: the three bullets with what they mean.
std::string legend() {
    std::string html = "<br><font face=\"Arial\" size=-1><b>Legend</b><br>\r\n";
    html += bullet_image("bullet-red.png", "Disabled") + "&nbsp;Disabled<br>\r\n";
    html += bullet_image("bullet-green.png", "Enabled") + "&nbsp;Enabled<br>\r\n";
    html += bullet_image("bullet-yellow.png", "Currently inactive (time condition)") +
            "&nbsp;Currently inactive (time condition)<br>\r\n";
    html += "</font>\r\n";
    return html;
}

// The contents of the update form: the hidden fields that name the filter and the view,
// the buttons above and below, and the settings form or the section text between them.
std::string update_form_fields(const Filter& filter, std::size_t position, bool raw) {
    std::string fields;
    // The name finds the filter when the form comes back; the position is a fallback for when that
    // lookup fails. If another editor moves the filter from 2 to 4 meanwhile, the command still
    // acts on it at 4.
    append_line(fields, html_hidden("name", filter.name()));
    append_line(fields, html_hidden("type", filter.type_name()));
    append_line(fields, html_hidden("filter_no", format_uint(static_cast<unsigned>(position))));
    append_line(fields, html_hidden("raw_view", raw ? "1" : "0"));
    fields += filter_command_buttons(raw);
    append_line(fields, "<br><br>");
    if (raw) {
        // The section is written to memory and shown as it stands, so the raw view holds the same
        // text that write_section produces for any other stream.
        MemoryStream section;
        filter.write_section(section);
        fields += html_textarea("", "raw_text", section.text(), kRawRows, kColumns);
        append_line(fields, "<br>");
    } else {
        fields += filter.settings_form();
    }
    append_line(fields, "<br>");
    // The target of the "#submit" that editor_url appends after Apply and the view switches, which
    // brings the browser back to the lower row of buttons.
    append_line(fields, "<a name=\"submit\">");
    fields += filter_command_buttons(raw);
    append_line(fields, "");
    return fields;
}

}  // namespace

void append_line(std::string& text, std::string_view line) {
    text += line;
    text += "\r\n";
}

std::string filter_status_bullet(bool enabled, bool enabled_and_active) {
    // Disabled is tested first, so such a filter is red whatever the second argument says.
    if (!enabled) return bullet_image("bullet-red.png", "Disabled");
    if (enabled_and_active) return bullet_image("bullet-green.png", "Enabled");
    return bullet_image("bullet-yellow.png", "Currently inactive due to specified day/time range");
}

std::string filter_list_link(std::size_t n, std::string_view name, bool selected, bool raw) {
    // The link holds a position, not a name, so it can select a different filter once the list has
    // been reordered.
    std::string html = "<a href=\"/filters?no=" + std::to_string(n);
    if (raw) html += "&amp;raw=1";
    html += "\">";
    if (selected) html += "<font color=red><b>";
    html += html_escape(name);
    if (selected) html += "</b></font>";
    html += "</a><br>";
    return html;
}

std::string filter_list_html(const FilterManager& manager, long selected, bool raw) {
    std::string html = "<table border=0 cellspacing=0 width=\"99%\">\r\n";
    const std::size_t count = manager.filter_count();
    for (std::size_t n = 0; n < count; ++n) {
        const Filter* filter = manager.filter_at(n);
        // The position is compared as a signed number, so a selection of -1 or one past the end
        // highlights no row. A filter's active() is asked only when the filter is enabled.
        append_line(html, "<tr valign=\"top\"><td>" +
                              filter_status_bullet(filter->enabled(), filter->enabled() && filter->active()) +
                              "&nbsp;</td><td>" +
                              filter_list_link(n, filter->name(), static_cast<long>(n) == selected, raw) +
                              "</td></tr>");
    }
    append_line(html, "</table>");
    return html;
}

int filter_list_width(const FilterManager& manager) {
    // A longest name of 10 bytes gives 80, raised to 150, plus 50 makes 200. One of 30 bytes gives
    // 240 + 50 = 290, and from 40 bytes on the result stays at 370. Bytes are counted, not
    // characters, so a UTF-8 name with accents counts as wider than it looks.
    std::size_t width = kNarrowestList;
    const std::size_t count = manager.filter_count();
    for (std::size_t n = 0; n < count; ++n)
        width = std::max(width, kPixelsPerByte * manager.filter_at(n)->name().size());
    return static_cast<int>(std::min<std::size_t>(width + kListMargin, kWidestList));
}

std::string filter_command_buttons(bool raw) {
    std::string html;
    for (const CommandButton& button : kLeadingButtons)
        append_line(html, html_submit("cmd", button.value, button.title));
    // The switch offers the view that is not shown now.
    const CommandButton& view = raw ? kFormButton : kRawButton;
    append_line(html, html_submit("cmd", view.value, view.title));
    for (const CommandButton& button : kTrailingButtons)
        append_line(html, html_submit("cmd", button.value, button.title));
    return html;
}

std::string filter_type_radios(const FilterManager& manager) {
    std::string html;
    const std::size_t count = manager.type_count();
    for (std::size_t n = 0; n < count; ++n) {
        const std::string type = manager.type_name_at(n);
        // The type's name is also the posted value, which run_add_filter_command passes to the
        // manager unchanged. While no button is chosen, the browser sends no "type" field.
        append_line(html, html_radio(type, "type", type, false) + "<br>");
    }
    return html;
}

long selected_filter_position(const FilterManager& manager, std::string_view no) {
    // With 5 filters "*" gives 4; with an empty list it gives -1, which filters_page_body treats
    // as no selection.
    if (no == "*") return static_cast<long>(manager.filter_count()) - 1;
    return parse_int(no, 0);
}

std::string filters_page_body(const FilterManager& manager, long position, bool raw) {
    // The sign is tested before the cast, since -1 would turn into a huge index.
    const Filter* filter = position >= 0 ? manager.filter_at(static_cast<std::size_t>(position)) : nullptr;

    std::string body = "<h3>Filter Editor</h3>\r\n<table border=0 cellspacing=0 cellpadding=0>\r\n<tr>\r\n";
    body += "<td valign=top width=" + std::to_string(filter_list_width(manager)) + ">\r\n";
    body += filter_list_html(manager, position, raw);
    // This post only opens the new-filter form. The list stays as it is until that form is itself
    // posted to "/add-filter".
    body += "<br>\r\n<form action=\"/new-filter\" method=\"post\">\r\n";
    body += form_token_field();
    append_line(body, html_submit("cmd", "Add filter", "Add a new filter"));
    append_line(body, "</form>");
    body += legend();
    append_line(body, "</td>");
    append_line(body, "<td>&nbsp;</td>");

    body += "<td valign=top>\r\n<table cellspacing=2 cellpadding=5>\r\n";
    body += "<tr><td bgcolor=\"#EEEEEE\">";
    if (filter) {
        body += "<font face=\"Arial\"><b>" + html_escape(filter->name()) + ": <i>" +
                html_escape(filter->type_name()) + "</i></b></font>";
    }
    append_line(body, "</td></tr>");
    body += "<tr><td bgcolor=\"#F8F8F8\">";
    if (filter) {
        body += "<form action=\"/update-filter\" method=\"post\">\r\n";
        body += form_token_field();
        // A filter was found, so the position is not negative and the cast keeps its value.
        body += update_form_fields(*filter, static_cast<std::size_t>(position), raw);
        body += "</form>";
    }
    append_line(body, "</td></tr>");
    append_line(body, "</table>");
    append_line(body, "</td>");
    append_line(body, "</tr>");
    append_line(body, "</table>");
    return body;
}

std::string new_filter_page_body(const FilterManager& manager) {
    std::string body = "<h3>New Filter</h3>\r\n<form action=\"/add-filter\" method=\"post\">\r\n";
    // run_posted_command refuses the post without this field, even for Cancel and Help.
    body += form_token_field();
    body += "<b>Filter class:</b><br>\r\n";
    body += filter_type_radios(manager);
    body += "<br>\r\n<b>";
    body += html_label("Filter name", "name");
    body += "</b>:<br>\r\n";
    body += html_text_input("", "name", "", 40, false);
    body += "<br><br>\r\n";
    body += html_submit("cmd", "Add", "");
    // Cancel posts like the other buttons; run_add_filter_command answers any command but "add"
    // and "help" with a redirect to the editor.
    body += html_submit("cmd", "Cancel", "");
    body += "&nbsp;&nbsp;";
    body += html_submit("cmd", "Help", "");
    body += "</form>\r\n";
    return body;
}

}  // namespace kelp
