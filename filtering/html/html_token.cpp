#include "filtering/html/html_token.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "filtering/html/html_tag.h"
#include "foundation/platform/thread_spares.h"
#include "foundation/streams/stream.h"

namespace kelp {

namespace {

// The tokens a thread keeps: only those whose bytes take no more room than kKeptRoom (so
// at most 512 KiB a thread).
constexpr unsigned kKeptTokens = 64;
constexpr std::size_t kKeptRoom = 4096;

using SpareTexts = ThreadSpares<HtmlText, kKeptTokens>;
using SpareTags = ThreadSpares<HtmlTag, kKeptTokens>;

}  // namespace

void recycle_token(HtmlTokenPtr token) {
    if (!token) return;
    // Exact classes only: a stage's own kind of token may hold more than these do. The
    // kind picks the class to compare with, which is then most often the same.
    if (token->is_tag()) {
        if (typeid(*token) != typeid(HtmlTag) || !SpareTags::has_room()) return;
        auto& tag = static_cast<HtmlTag&>(*token);
        if (tag.bytes_.capacity() > kKeptRoom) return;
        tag.clear_for_reuse();
        SpareTags::keep(std::unique_ptr<HtmlTag>(static_cast<HtmlTag*>(token.release())));
    } else if (token->is_text()) {
        if (typeid(*token) != typeid(HtmlText) || !SpareTexts::has_room()) return;
        auto& text = static_cast<HtmlText&>(*token);
        if (text.text_.capacity() > kKeptRoom) return;
        text.text_.clear();
        SpareTexts::keep(std::unique_ptr<HtmlText>(static_cast<HtmlText*>(token.release())));
    }
}

std::unique_ptr<HtmlText> reused_text() {
    if (std::unique_ptr<HtmlText> text = SpareTexts::take()) return text;
    return std::make_unique<HtmlText>();
}

std::unique_ptr<HtmlTag> HtmlTag::reused() {
    if (std::unique_ptr<HtmlTag> tag = SpareTags::take()) return tag;
    return std::unique_ptr<HtmlTag>(new HtmlTag());
}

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
