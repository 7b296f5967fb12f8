#include "filtering/html/html_token.h"

#include <string>
#include <typeinfo>
#include <vector>

#include "filtering/html/html_tag.h"
#include "foundation/streams/stream.h"

namespace kelp {

namespace {

// The tokens a thread keeps, of each kind at most kKeptTokens, and only those whose bytes
// take no more room than kKeptRoom (so at most 512 KiB a thread). Plain data, reached without a guard: the thread's
// tokens are deleted when it ends, and from then on tokens are deleted at once.
constexpr unsigned kKeptTokens = 64;
constexpr std::size_t kKeptRoom = 4096;

struct KeptTokens {
    HtmlToken* texts[kKeptTokens];
    HtmlToken* tags[kKeptTokens];
    unsigned text_count;
    unsigned tag_count;
    bool registered;  // the deletion at thread exit is set up
    bool closed;      // the thread is ending
};

constinit thread_local KeptTokens kept_tokens{};

struct KeptTokensRelease {
    ~KeptTokensRelease() {
        KeptTokens& kept = kept_tokens;
        kept.closed = true;
        while (kept.text_count > 0) delete kept.texts[--kept.text_count];
        while (kept.tag_count > 0) delete kept.tags[--kept.tag_count];
    }
};

// Whether this thread may keep tokens, setting up their deletion on first use.
bool may_keep() {
    KeptTokens& kept = kept_tokens;
    if (kept.closed) return false;
    if (!kept.registered) {
        kept.registered = true;
        static thread_local KeptTokensRelease release;
        (void)release;
    }
    return true;
}

}  // namespace

void recycle_token(HtmlTokenPtr token) {
    if (!token || !may_keep()) return;
    KeptTokens& kept = kept_tokens;
    // Exact classes only: a stage's own kind of token may hold more than these do. The
    // kind picks the class to compare with, which is then most often the same.
    if (token->is_tag()) {
        if (typeid(*token) != typeid(HtmlTag)) return;
        auto& tag = static_cast<HtmlTag&>(*token);
        if (kept.tag_count == kKeptTokens || tag.bytes_.capacity() > kKeptRoom) return;
        tag.clear_for_reuse();
        kept.tags[kept.tag_count++] = token.release();
    } else if (token->is_text()) {
        if (typeid(*token) != typeid(HtmlText)) return;
        auto& text = static_cast<HtmlText&>(*token);
        if (kept.text_count == kKeptTokens || text.text_.capacity() > kKeptRoom) return;
        text.text_.clear();
        kept.texts[kept.text_count++] = token.release();
    }
}

std::unique_ptr<HtmlText> reused_text() {
    KeptTokens& kept = kept_tokens;
    if (kept.text_count > 0) return std::unique_ptr<HtmlText>(static_cast<HtmlText*>(kept.texts[--kept.text_count]));
    return std::make_unique<HtmlText>();
}

std::unique_ptr<HtmlTag> HtmlTag::reused() {
    KeptTokens& kept = kept_tokens;
    if (kept.tag_count > 0) return std::unique_ptr<HtmlTag>(static_cast<HtmlTag*>(kept.tags[--kept.tag_count]));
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
