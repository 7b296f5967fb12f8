/*
 * Cuts a private copy of the text into tokens with a one-character cursor. current_ holds the
 * character at scan_ - 1, and scan_ == end_ + 1 means the end. next_token begins and finishes with
 * the cursor on the first character not yet used, so successive calls join up without gaps.
 * replace edits the same copy and corrects the cursor, which lets a caller rewrite a token and go
 * on reading.
 */
#include "filtering/html/js_lexer.h"

#include <algorithm>
#include <array>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view javascript_scheme = "javascript:";

// Sorted, for the binary search.
constexpr std::array<std::string_view, 59> reserved_words = {
    "abstract", "boolean", "break", "byte", "case", "catch", "char", "class", "const", "continue",
    "debugger", "default", "delete", "do", "double", "else", "enum", "export", "extends", "false",
    "final", "finally", "float", "for", "function", "goto", "if", "implements", "import", "in",
    "instanceof", "int", "interface", "long", "native", "new", "null", "package", "private",
    "protected", "public", "return", "short", "static", "super", "switch", "synchronized", "this",
    "throw", "throws", "transient", "true", "try", "typeof", "var", "void", "volatile", "while", "with",
};

bool is_reserved_word(std::string_view word) {
    return std::binary_search(reserved_words.begin(), reserved_words.end(), word);
}

// A digit may start an identifier, so numbers come out as identifiers too. A dot can only continue
// one, which keeps "window.open" in one token.
bool is_identifier_start(char c) { return is_alnum(c) || c == '_'; }
bool is_identifier_char(char c) { return is_alnum(c) || c == '_' || c == '.'; }
bool is_line_end(char c) { return c == 0 || c == '\n' || c == '\r'; }

// Makes the token the one-character punctuation that starts where it starts.
bool punctuation_token(JsToken& token, char c) {
    token.type = JsToken::punctuation;
    token.text.assign(1, c);
    token.end = token.start + 1;
    return true;
}

}  // namespace

bool is_javascript_url(std::string_view text) {
    return starts_with_ignore_case(text, javascript_scheme);
}

JsLexer::JsLexer(std::string_view text, bool line_mode)
    : text_(text), line_mode_(line_mode), end_(text_.size()) {
    if (is_javascript_url(text_))
        scan_ = javascript_scheme.size();
    // Loads the first character, as next_token expects the cursor to be on one already; an empty
    // text is at its end from here on.
    advance();
}

void JsLexer::advance() {
    if (scan_ < end_) {
        current_ = text_[scan_];
        ++scan_;
    } else {
        current_ = 0;
        // Calling advance again at the end changes nothing, and here() then equals the length of
        // the text.
        scan_ = end_ + 1;
    }
}

bool JsLexer::next_token(JsToken& token) {
    token.type = JsToken::none;
    token.text.clear();
    token.start = token.end = std::min(here(), end_);
    ended_inside_string_ = false;

    for (;;) {
        // A NUL byte inside the text is a character like any other; only the end stops.
        if (at_end())
            return false;
        const char c = current_;
        token.start = here();

        if (c == '"' || c == '\'') {
            token.type = JsToken::string;
            for (;;) {
                advance();
                if (at_end()) {
                    // The token keeps its string type and the characters gathered so far, so a
                    // caller has to go by the result and not by the token.
                    ended_inside_string_ = true;
                    return false;
                }
                if (current_ == c)
                    break;
                // The character after a backslash skips the quote test, so 'it\'s' is read as one
                // string with the text it's.
                if (current_ == '\\') {
                    advance();
                    if (at_end()) {
                        ended_inside_string_ = true;
                        return false;
                    }
                }
                token.text += current_;
            }
            // Taken before advance(), while the cursor is still on the closing quote. In ("a")
            // that quote is at 3 and scan_ is 4, the offset just after it.
            token.end = scan_;
            advance();
            return true;
        }

        if (c == '/') {
            advance();
            if (at_end() || current_ != '/')
                return punctuation_token(token, '/');
            while (!at_end() && !is_line_end(current_))
                advance();
            if (!at_end())
                advance();
            if (line_mode_)
                return punctuation_token(token, '\n');
            continue;
        }

        if (is_space(c)) {
            advance();
            if (line_mode_ && (c == '\n' || c == '\r'))
                return punctuation_token(token, '\n');
            continue;
        }

        if (is_identifier_start(c)) {
            while (!at_end() && is_identifier_char(current_)) {
                token.text += current_;
                advance();
            }
            token.end = here();
            // The whole dotted path is looked up, so "this" is reserved but "this.close" is an
            // identifier.
            token.type = is_reserved_word(token.text) ? JsToken::reserved_word : JsToken::identifier;
            return true;
        }

        advance();
        return punctuation_token(token, c);
    }
}

// With scan_ at 10, putting 6 characters in place of 4 at offset 2 gives scan_ 12: the current
// character moved from 9 to 11. Replacing the character at 9 itself by 3 gives 9 + 3 + 1 = 13, so
// reading resumes at 12, just after the new text.
void JsLexer::replace(std::size_t offset, std::size_t length, std::string_view new_text) {
    // The offset is clamped first, so that end_ - offset cannot wrap.
    offset = std::min(offset, end_);
    length = std::min(length, end_ - offset);
    text_.replace(offset, length, new_text);
    end_ = text_.size();
    if (offset >= scan_)
        return;
    // The current character keeps its place in the text: move the scan position by
    // the change in length and read the character there again. A range that took the
    // current character itself goes on after the new text.
    if (offset + length < scan_)
        scan_ = scan_ - length + new_text.size();
    else
        scan_ = offset + new_text.size() + 1;
    // A lexer that was at the end lands past the new end_ and is put back into the end state.
    if (scan_ >= 1 && scan_ <= end_) {
        current_ = text_[scan_ - 1];
    } else {
        current_ = 0;
        scan_ = end_ + 1;
    }
}

}  // namespace kelp
