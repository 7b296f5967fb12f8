// The parts of the filter editor pages: the list of filters with their status bullets and
// links, the nine command buttons, the type radios of the new-filter form, and the two page
// bodies built from them. Every function that reads the list expects the caller to hold the
// manager's lock; names and values from the list are escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelp {

class FilterManager;

// Appends the line and CR LF to the text.
void append_line(std::string& text, std::string_view line);

// The status image of a filter: red "Disabled", green "Enabled", or yellow when it is
// enabled but outside its time of the week.
std::string filter_status_bullet(bool enabled, bool enabled_and_active);

// The link that selects filter n in the editor ("&raw=1" keeps the raw view); the selected
// filter's name in red and bold.
std::string filter_list_link(std::size_t n, std::string_view name, bool selected, bool raw);

// The table of every filter in list order, each with its bullet and link.
std::string filter_list_html(const FilterManager& manager, long selected, bool raw);

// The width in pixels of the list column: 8 per byte of the longest name, 200 to 370.
int filter_list_width(const FilterManager& manager);

// The nine "cmd" buttons: Apply, Clone, Delete, the view switch (Form in the raw view,
// Raw in the form view), the four moves and Help, each followed by CR LF.
std::string filter_command_buttons(bool raw);

// One "type" radio button per registered type, in the registry's order, none chosen.
std::string filter_type_radios(const FilterManager& manager);

// The position that the editor's query "no" selects: "*" the last filter, anything else
// read as a number (empty: the first). May be out of range.
long selected_filter_position(const FilterManager& manager, std::string_view no);

// The body of the filter editor: the list, the add button and the legend beside the name
// block and the update form of the filter at the position (its settings form, or in the raw
// view its section text); both empty when no filter stands there. The forms carry the
// form token.
std::string filters_page_body(const FilterManager& manager, long position, bool raw);

// The body of the new-filter page: the type radios, the name field and the Add, Cancel and
// Help buttons, posting to "/add-filter" with the form token.
std::string new_filter_page_body(const FilterManager& manager);

}  // namespace kelp
