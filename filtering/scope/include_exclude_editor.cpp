#include "filtering/scope/include_exclude_editor.h"

#include "foundation/html/html_widgets.h"

namespace kelp {

namespace {

constexpr int kColumns = 52;

}  // namespace

std::string include_exclude_editor(std::string_view label_prefix, std::string_view key_prefix,
                                   const Scope& scope) {
    const std::string label(label_prefix);
    const std::string key(key_prefix);
    // Rows 0: as many as the items, within the text area's own bounds.
    std::string html =
        html_textarea(label + " include", key + "include_list", scope.include_text(), 0, kColumns);
    html += "<br>\r\n";
    html += html_textarea(label + " exclude", key + "exclude_list", scope.exclude_text(), 0, kColumns);
    html += "<br>\r\n";
    return html;
}

}  // namespace kelp
