/*
 * Turns a filter's action text into a kind and a URL, writes the pair back as text, and draws the
 * form fields for both. The action text sets both parts at once, while a second key replaces the
 * URL alone.
 */
#include "filtering/core/block_action.h"

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

void BlockAction::set(BlockKind kind, std::string_view url) {
    kind_ = kind;
    url_ = url;
}

void BlockAction::parse(std::string_view text) {
    const std::string trimmed = trim(text);
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string::npos) {
        set(kind_from_text(trimmed, BlockKind::disconnect), "");
        return;
    }
    set(kind_from_text(trim(std::string_view(trimmed).substr(0, colon)), BlockKind::disconnect),
        trim(std::string_view(trimmed).substr(colon + 1)));
}

// Order counts: "action = redirect" empties the URL, so a "redirect_to" line lasts only when it
// comes after it.
bool BlockAction::read_setting(std::string_view key, std::string_view value) {
    if (key == "action")
        parse(value);
    else if (key == "redirect_to")
        set_url(value);
    else
        return false;
    return true;
}

BlockKind BlockAction::kind_from_text(std::string_view text, BlockKind fallback) {
    // A prefix is enough, so "Redirection" also gives redirect.
    if (starts_with_ignore_case(text, "discon")) return BlockKind::disconnect;
    if (starts_with_ignore_case(text, "redir")) return BlockKind::redirect;
    return fallback;
}

std::string_view BlockAction::kind_text() const {
    return kind_ == BlockKind::redirect ? "redirect" : "disconnect";
}

std::string BlockAction::to_text() const {
    std::string text(kind_text());
    // The URL is written for either kind, so a disconnect that holds one keeps it through to_text
    // and parse.
    if (!url_.empty()) text += ":" + url_;
    return text;
}

std::string block_action_form(std::string_view label, std::string_view field_name,
                              const BlockAction& action) {
    std::string html = html_label(std::string(label) + ":", field_name);
    html += "<br>\r\n";
    html += html_radio("Disconnect", field_name, "disconnect", action.kind() == BlockKind::disconnect);
    html += "<br>\r\n";
    html += html_radio("Redirect to", field_name, "redirect", action.kind() == BlockKind::redirect);
    // Browsers submit fields in form order, so the URL arrives after the radio value, whose
    // parsing would empty it.
    html += html_text_input("", "redirect_to", action.url(), 25, false);
    html += "<br>\r\n";
    return html;
}

}  // namespace kelp
