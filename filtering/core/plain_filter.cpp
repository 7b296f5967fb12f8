/*
 * Carries settings it does not understand through loading, editing and saving. Keys that
 * Filter::set declines are kept as ordered pairs, which the form shows as one block of text. That
 * block comes back as a single value, which set splits into lines and feeds to itself again.
 */
#include "filtering/core/plain_filter.h"

#include <array>

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kTypeSettings = "type_settings";

// The fields of the filter editor's form that are not settings of the filter, the form
// token among them.
constexpr std::array<std::string_view, 7> kEditorFields = {"type",     "new_name", "cmd",  "filter_no",
                                                           "raw_view", "raw_text", "token"};

bool is_editor_field(std::string_view key) {
    for (std::string_view field : kEditorFields)
        if (key == field) return true;
    return false;
}

}  // namespace

void PlainFilter::reset() {
    Filter::reset();
    kept_.clear();
}

std::string PlainFilter::settings_form() const {
    std::string lines;
    for (const auto& [key, value] : kept_) lines += key + " = " + value + "\r\n";
    return Filter::settings_form() + html_textarea("Settings of this type", kTypeSettings, lines, 0, 52) +
           "<br>\r\n";
}

bool PlainFilter::set(std::string_view key, std::string_view value) {
    if (Filter::set(key, value)) return true;
    if (key.empty() || is_editor_field(key)) return false;
    if (key == kTypeSettings) {
        // The text stands for the whole list, so a line deleted in the form is gone afterwards.
        kept_.clear();
        std::size_t at = 0;
        std::string line;
        std::string kept_key;
        std::string kept_value;
        while (next_line(value, at, line)) {
            // A nested "type_settings" line would call this branch again and clear the pairs
            // gathered so far.
            if (!split_key_value(line, kept_key, kept_value) || kept_key == kTypeSettings) continue;
            set(kept_key, kept_value);
        }
        return true;
    }
    // Repeated keys are not merged: each stays a pair of its own, in order.
    kept_.emplace_back(std::string(key), std::string(value));
    return true;
}

bool PlainFilter::write_settings(Stream& stream) const {
    bool ok = Filter::write_settings(stream);
    // The write comes before "&& ok", so the remaining settings are still written after one fails.
    for (const auto& [key, value] : kept_) ok = write_setting(stream, key, value) && ok;
    return ok;
}

}  // namespace kelp
