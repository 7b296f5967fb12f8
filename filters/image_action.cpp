/*
 * Converts a block action between typed text, the saved setting and the form's fields. Reading is
 * lenient, taking the kind from a prefix and falling back to delete, while writing uses fixed
 * words. The form sends "redirect" and the saved line says "replace", and both read back as the
 * same kind.
 */
#include "filters/image_action.h"

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

BlockKind image_action_kind_from_text(std::string_view text) {
    if (starts_with_ignore_case(text, "del")) return kImageDelete;
    if (starts_with_ignore_case(text, "redir") || starts_with_ignore_case(text, "repl") ||
        starts_with_ignore_case(text, "subst"))
        return kImageReplace;
    return kImageDelete;
}

BlockAction parse_image_action(std::string_view text) {
    const std::string trimmed = trim(text);
    // The first colon separates, so colons inside the URL survive: "redir: a:b" gives the replace
    // kind with the URL "a:b".
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string::npos) return BlockAction(image_action_kind_from_text(trimmed), "");
    const std::string_view whole(trimmed);
    return BlockAction(image_action_kind_from_text(trim(whole.substr(0, colon))),
                       trim(whole.substr(colon + 1)));
}

std::string image_action_text(const BlockAction& action) {
    if (action.kind() != kImageReplace) return "delete";
    return action.url().empty() ? std::string("replace") : "replace:" + action.url();
}

std::string image_action_form(std::string_view label, std::string_view field, const BlockAction& action) {
    std::string html = html_label(label, field);
    html += ":<br>\r\n";
    html += html_radio("Delete", field, "delete", action.kind() == kImageDelete);
    html += "<br>\r\n";
    html += html_radio("Replace with", field, "redirect", action.kind() == kImageReplace);
    html += html_text_input("", "redirect_to", action.url(), 40, false);
    html += "<br>\r\n";
    return html;
}

}  // namespace kelp
