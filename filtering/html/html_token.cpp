#include "filtering/html/html_token.h"

#include "foundation/streams/stream.h"

namespace kelp {

bool HtmlToken::stored_text(std::string_view&) const { return false; }

bool HtmlToken::write_to(Stream& stream) const {
    std::string_view view;
    if (stored_text(view)) return view.empty() || stream.write_string(view);
    std::string text = to_string();
    return text.empty() || stream.write_string(text);
}

std::size_t HtmlToken::built_text_size() const {
    std::string_view view;
    if (stored_text(view)) return view.size();
    if (is_comment()) {
        const auto& comment = static_cast<const HtmlComment&>(*this);
        return 4 + comment.text().size() + comment.closing().size();
    }
    return to_string().size();
}

bool HtmlText::stored_text(std::string_view& out) const {
    out = text_;
    return true;
}

void HtmlComment::set_text(std::string text) {
    text_ = std::move(text);
    closing_ = "-->";
}

std::string HtmlComment::to_string() const {
    std::string out;
    out.reserve(4 + text_.size() + closing_.size());
    out += "<!--";
    out += text_;
    out += closing_;
    return out;
}

}  // namespace kelp
