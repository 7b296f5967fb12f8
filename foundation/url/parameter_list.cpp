/*
 * Keeps name/value pairs in a plain vector, so order is preserved and lookups are linear scans.
 * parse feeds each decoded pair through set, which is what merges repeated names, and to_text
 * encodes the pairs again. apply_settings_form walks a copy of such a list and hands the settings
 * to a callback, writing only a requested rename back into the form.
 */
#include "foundation/url/parameter_list.h"

#include <algorithm>

#include "foundation/text/strings.h"
#include "foundation/url/percent_coding.h"

namespace kelp {

// The pointer refers into the vector, so a later set that appends, a removal or a parse can leave
// it dangling.
const Parameter* ParameterList::find(std::string_view name) const {
    for (const auto& pair : pairs_)
        if (pair.name == name) return &pair;
    return nullptr;
}

std::string ParameterList::get(std::string_view name, std::string_view fallback) const {
    const Parameter* pair = find(name);
    return std::string(pair ? std::string_view(pair->value) : fallback);
}

void ParameterList::set(std::string_view name, std::string_view value) {
    for (auto& pair : pairs_) {
        if (pair.name == name) {
            pair.value = value;
            return;
        }
    }
    pairs_.push_back({std::string(name), std::string(value)});
}

void ParameterList::remove_empty() {
    std::erase_if(pairs_, [](const Parameter& pair) { return pair.value.empty(); });
}

void ParameterList::parse(std::string_view text) {
    pairs_.clear();
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        // The remainder is taken before the piece is handled; without an '&' it becomes empty and
        // ends the loop.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Splitting comes before decoding, so an escaped separator stays data: "a%26b=1" names
        // "a&b". Only the first '=' splits, so "a=b=c" gives the value "b=c".
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            set(percent_decode(piece), "");
        else
            set(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
    }
}

std::string ParameterList::to_text() const {
    std::string out;
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (i > 0) out += '&';
        out += form_encode(pairs_[i].name);
        out += '=';
        out += form_encode(pairs_[i].value);
    }
    return out;
}

void apply_settings_form(ParameterList& form,
                         const std::function<void(const std::string& key, const std::string& value)>& set,
                         std::string_view ignored_raw_key) {
    // The raw text may add "new_name" to the form while it is read.
    const ParameterList submitted = form;
    std::string key;
    std::string value;
    // Fields are applied in form order, so when two of them give the same key, the later one
    // reaches the callback last.
    for (const Parameter& field : submitted) {
        const std::string field_name = to_lower(field.name);
        if (field_name != "raw_text") {
            set(field_name, field.value);
            continue;
        }
        std::size_t at = 0;
        std::string line;
        while (next_line(field.value, at, line)) {
            if (!split_key_value(line, key, value)) continue;
            if (key == "name")
                form.set("new_name", value);
            else if (ignored_raw_key.empty() || key != ignored_raw_key)
                set(key, value);
        }
    }
}

}  // namespace kelp
