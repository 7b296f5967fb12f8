#pragma once

// The HTML fragments of the administration forms. Each function answers a
// text that the pages concatenate. Everything written into an attribute or a
// text is escaped, field names and element ids included (the names in use are
// plain key names, which escaping leaves as they are).

#include <string>
#include <string_view>

#include "foundation/html/html_escape.h"

namespace kelp {

// The name (at most its first 99 bytes), '_' and a process-wide counter of
// three digits: the first id ends in _001, the thousandth in _000, and the
// sequence repeats.
std::string unique_element_id(std::string_view name);

// <label for="ID">TEXT</label> followed by one blank.
std::string html_label(std::string_view text, std::string_view id);

// A check box or radio button with a fresh id, followed by its label (written
// even when the label is empty).
std::string html_checkbox(std::string_view label, std::string_view name, std::string_view value, bool checked);
std::string html_radio(std::string_view label, std::string_view name, std::string_view value, bool checked);

// A text field with an optional label before it; in_table puts the label and
// the field into two table cells.
std::string html_text_input(std::string_view label, std::string_view name, std::string_view value, int size,
                            bool in_table);

std::string html_hidden(std::string_view name, std::string_view value);

// A submit button; an empty title writes no title attribute.
std::string html_submit(std::string_view name, std::string_view value, std::string_view title);

// A text area with an optional label (shown with ':' and a line break) above
// it. rows 0 sizes it from the value: its line count clamped to 1..7, plus one.
std::string html_textarea(std::string_view label, std::string_view name, std::string_view value, int rows,
                          int cols);

}  // namespace kelp
