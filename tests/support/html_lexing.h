// Helpers for the HTML lexer tests: a source that answers reads in sizes of its
// own choosing, and lexing a whole page into tokens or back into text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filtering/html/html_lexer.h"
#include "filtering/html/html_tag.h"
#include "filtering/html/html_token.h"
#include "foundation/streams/stream.h"

namespace kelp::test {

// Gives the page (not copied) in reads whose sizes follow the pattern, repeated;
// an empty pattern gives as much as is asked for.
class PatternedReadStream : public Stream {
public:
    explicit PatternedReadStream(std::string_view page, std::vector<std::size_t> sizes = {})
        : page_(page), sizes_(std::move(sizes)) {}

    std::size_t read(void* buffer, std::size_t n) override {
        std::size_t count = std::min(n, page_.size() - position_);
        if (!sizes_.empty()) count = std::min(count, sizes_[next_++ % sizes_.size()]);
        // An empty page may have no data at all.
        if (count > 0) std::memcpy(buffer, page_.data() + position_, count);
        position_ += count;
        return count;
    }
    // The whole page has arrived.
    bool readable_now() override { return true; }

private:
    std::string_view page_;
    std::vector<std::size_t> sizes_;
    std::size_t position_ = 0;
    std::size_t next_ = 0;
};

inline std::vector<HtmlTokenPtr> lex_all(std::string_view page, std::vector<std::size_t> sizes = {}) {
    PatternedReadStream source(page, std::move(sizes));
    HtmlLexer lexer(source);
    std::vector<HtmlTokenPtr> tokens;
    HtmlTokenPtr token;
    while (lexer.next_token(token)) tokens.push_back(std::move(token));
    return tokens;
}

inline std::string join(const std::vector<HtmlTokenPtr>& tokens) {
    std::string text;
    for (const auto& token : tokens) text += token->to_string();
    return text;
}

// Lexes the page and writes every token back, without keeping the tokens.
inline std::string round_trip(std::string_view page, std::vector<std::size_t> sizes = {}) {
    PatternedReadStream source(page, std::move(sizes));
    HtmlLexer lexer(source);
    std::string text;
    text.reserve(page.size());
    HtmlTokenPtr token;
    while (lexer.next_token(token)) text += token->to_string();
    return text;
}

// A compact picture of a token sequence for table tests: text as T(...),
// comments as C(...), tags as their form and lower-case name, <p> </p> <p/>.
inline std::string describe(const std::vector<HtmlTokenPtr>& tokens) {
    std::string out;
    for (const auto& token : tokens) {
        if (!out.empty()) out += ' ';
        if (token->is_text()) {
            out += "T(" + static_cast<const HtmlText&>(*token).text() + ")";
        } else if (token->is_comment()) {
            out += "C(" + static_cast<const HtmlComment&>(*token).text() + ")";
        } else {
            const auto& tag = static_cast<const HtmlTag&>(*token);
            out += tag.form() == HtmlTag::end_form ? "</" : "<";
            out += tag.name();
            out += tag.form() == HtmlTag::self_closed_form ? "/>" : ">";
        }
    }
    return out;
}

inline const HtmlTag& as_tag(const HtmlTokenPtr& token) { return static_cast<const HtmlTag&>(*token); }

}  // namespace kelp::test
