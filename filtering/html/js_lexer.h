// A token stream over small pieces of JavaScript (event handlers, "javascript:"
// links, script texts) with exact source offsets, so that filters can find calls
// and rewrite them in place. It is no parser: strings, dotted names, punctuation
// and line comments are all it knows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelp {

struct JsToken {
    // Values of type.
    static constexpr int none = 0;  // before the first token
    static constexpr int identifier = 1;
    static constexpr int reserved_word = 2;
    static constexpr int string = 3;
    static constexpr int punctuation = 4;

    int type = none;
    // An identifier or reserved word as written; a string's characters between the
    // quotes with each backslash dropped and the character after it taken as it is;
    // a punctuation's one character, or "\n" for a line end or line comment in line mode.
    std::string text;
    // Offsets into the lexer's text: the first character (a string's opening quote)
    // and the one just after the token (after a string's closing quote).
    std::size_t start = 0;
    std::size_t end = 0;

    bool is_punctuation(char c) const {
        return type == punctuation && text.size() == 1 && text[0] == c;
    }
};

// The text begins with "javascript:" in any case.
bool is_javascript_url(std::string_view text);

class JsLexer {
public:
    // Copies the text; scanning starts after a leading "javascript:". In line mode
    // line ends and line comments give "\n" tokens.
    JsLexer(std::string_view text, bool line_mode);

    // Clears the token and reads the next one into it. False at the end of the text,
    // and for a string that the text ends inside (ended_inside_string() tells which).
    bool next_token(JsToken& token);

    // Replaces a range of the text, normally of a token already read. A range that
    // begins before the scan position moves it by the change in length, so that the
    // lexer stays on the same character.
    void replace(std::size_t offset, std::size_t length, std::string_view new_text);

    const std::string& text() const { return text_; }
    // The last next_token() answered false because a string ran to the end of the text.
    bool ended_inside_string() const { return ended_inside_string_; }

private:
    // Moves on to the next character.
    void advance();
    // The offset of the current character.
    std::size_t here() const { return scan_ - 1; }
    bool at_end() const { return scan_ > end_; }

    std::string text_;
    bool line_mode_;
    std::size_t scan_ = 0;  // just after the current character
    std::size_t end_ = 0;   // the length of the text
    char current_ = 0;      // 0 at the end of the text
    bool ended_inside_string_ = false;
};

// A token together with a lexer (not in line mode) over a text: next() reads the
// next token into token().
class JsTokenStream {
public:
    explicit JsTokenStream(std::string_view text) : lexer_(text, false) {}

    bool next() { return lexer_.next_token(token_); }
    const JsToken& token() const { return token_; }
    const JsLexer& lexer() const { return lexer_; }

private:
    JsToken token_;
    JsLexer lexer_;
};

}  // namespace kelp
