#include "foundation/url/parameter_list.h"

#include <algorithm>

#include "foundation/url/percent_coding.h"

namespace kelp {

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
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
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

}  // namespace kelp
