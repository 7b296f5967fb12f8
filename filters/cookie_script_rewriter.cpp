#include "filters/cookie_script_rewriter.h"

#include "filtering/html/js_lexer.h"

namespace kelp {

namespace {

constexpr std::string_view kCookie = "document.cookie";
constexpr std::string_view kSessionReplace = ").replace(/[Ee]xpires=[^;]*;?/, \"\") /* ";

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// A token with its offsets into the script as given (not as rewritten so far).
struct CookieScriptRewriter::Token {
    int type = JsToken::none;
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;

    bool is(std::string_view punctuation) const { return type == JsToken::punctuation && text == punctuation; }
    bool ends_right_side() const { return is("\n") || is(";") || is(",") || is("}") || is("{"); }
};

// The lexer over the script, with one token to read again, the offsets of the script as
// given, and the record of where the script may be cut.
class CookieScriptRewriter::Scan {
public:
    Scan(std::string_view script, bool line_mode, std::vector<std::size_t>& cuts)
        : script_(script), lexer_(script, line_mode), cuts_(cuts) {}

    // The token put back, else the lexer's next; false at the end of the tokens.
    bool next(Token& out) {
        if (has_put_back_) {
            has_put_back_ = false;
            out = put_back_;
        } else {
            JsToken token;
            if (!lexer_.next_token(token)) {
                note_cuts_to_end();
                return false;
            }
            out.type = token.type;
            out.text = std::move(token.text);
            out.start = token.start - growth_;
            out.end = token.end - growth_;
            note_cuts(out);
        }
        last_end_ = out.end;
        return true;
    }
    // The token is read again by the next call of next.
    void put_back(const Token& token) {
        put_back_ = token;
        has_put_back_ = true;
    }

    // Replaces a range of the script as given; the range lies before every token not yet read.
    void replace(std::size_t start, std::size_t length, std::string_view text) {
        lexer_.replace(start + growth_, length, text);
        growth_ += text.size() - length;
    }

    // A rewrite that looks at the tokens from the one at start on is being decided: no cut
    // may fall among them.
    void open_decision(std::size_t start) {
        decision_start_ = start;
        deciding_ = true;
    }
    // Decided on the tokens read so far.
    void close_decision() {
        deciding_ = false;
        while (!cuts_.empty() && cuts_.back() > decision_start_ && cuts_.back() < last_end_) cuts_.pop_back();
    }
    // At the end of the tokens: a decision still open would have looked further.
    void finish() {
        if (!deciding_) return;
        while (!cuts_.empty() && cuts_.back() > decision_start_) cuts_.pop_back();
    }

    const std::string& text() const { return lexer_.text(); }
    // A range of the script as given.
    std::string_view given(std::size_t start, std::size_t end) const { return script_.substr(start, end - start); }

private:
    // A line end between the last token and this one, or this token when it stands for a
    // line end, leaves the lexer as it starts on a new text.
    void note_cuts(const Token& token) {
        for (std::size_t at = previous_end_; at < token.start && at < script_.size(); ++at)
            if (is_line_end(script_[at])) cuts_.push_back(at + 1);
        if (token.is("\n") && token.start < script_.size() && is_line_end(script_[token.start]))
            cuts_.push_back(token.end);
        previous_end_ = token.end;
    }
    // After the last token: blanks and line comments up to the end, or a string that the
    // script ends inside.
    void note_cuts_to_end() {
        std::size_t at = previous_end_;
        while (at < script_.size()) {
            const char c = script_[at];
            if (is_line_end(c)) {
                cuts_.push_back(++at);
            } else if (is_blank(c)) {
                ++at;
            } else if (c == '/' && at + 1 < script_.size() && script_[at + 1] == '/') {
                while (at < script_.size() && !is_line_end(script_[at]) && script_[at] != '\0') ++at;
                if (at == script_.size() || script_[at] == '\0') break;
            } else {
                break;
            }
        }
        previous_end_ = script_.size();
    }

    std::string_view script_;
    JsLexer lexer_;
    std::vector<std::size_t>& cuts_;
    // How much longer the lexer's text is than the script, by the replacements so far.
    std::size_t growth_ = 0;
    std::size_t previous_end_ = 0;
    std::size_t last_end_ = 0;
    Token put_back_;
    bool has_put_back_ = false;
    bool deciding_ = false;
    std::size_t decision_start_ = 0;
};

CookieScriptRewriter::CookieScriptRewriter(CookieMode mode, std::string_view filter_name) : mode_(mode) {
    // The name stands inside a comment of the script, which it must not end.
    for (std::size_t at = 0; at < filter_name.size(); ++at) {
        name_ += filter_name[at];
        if (filter_name[at] == '*' && at + 1 < filter_name.size() && filter_name[at + 1] == '/') name_ += ' ';
    }
}

bool CookieScriptRewriter::rewrite(std::string_view script) {
    changes_.clear();
    cuts_.clear();
    Scan scan(script, mode_ == CookieMode::session, cuts_);
    if (mode_ == CookieMode::session)
        rewrite_session(scan);
    else
        rewrite_delete(scan);
    scan.finish();
    if (changes_.empty()) {
        text_ = script;
        return false;
    }
    text_ = scan.text();
    return true;
}

std::size_t CookieScriptRewriter::safe_cut() const { return cuts_.empty() ? 0 : cuts_.back(); }

void CookieScriptRewriter::rewrite_delete(Scan& scan) {
    const std::string comment = "/* " + name_ + " deleted \"" + std::string(kCookie) + "\" */ ";
    const std::string assigned = comment + "document.kelp_null_cookie";
    const std::string read = comment + "(\"\")";
    Token token;
    while (scan.next(token)) {
        if (token.type != JsToken::identifier) continue;
        const std::size_t start = token.start;
        if (token.text == kCookie) {
            // An assignment is "=" and then a token that is not "=" (which would make "==").
            scan.open_decision(start);
            Token after;
            bool assignment = false;
            bool decided = scan.next(after);
            if (decided && after.is("=")) {
                Token value;
                decided = scan.next(value);
                if (decided && !value.is("=")) {
                    assignment = true;
                    // The value may read the cookie too.
                    scan.put_back(value);
                }
            } else if (decided) {
                scan.put_back(after);
            }
            // At the end of the script it counts as a read; more text could make it an assignment.
            if (decided) scan.close_decision();
            const std::string& new_text = assignment ? assigned : read;
            changes_.emplace_back(std::string(kCookie), new_text);
            scan.replace(start, kCookie.size(), new_text);
        } else if (token.text.starts_with(kCookie) && token.text[kCookie.size()] == '.') {
            changes_.emplace_back(std::string(kCookie), read);
            scan.replace(start, kCookie.size(), read);
        }
    }
}

void CookieScriptRewriter::rewrite_session(Scan& scan) {
    const std::string inserted = std::string(kSessionReplace) + name_ + " inserted replace() */";
    Token token;
    while (scan.next(token)) {
        if (token.type != JsToken::identifier || token.text != kCookie) continue;
        scan.open_decision(token.start);
        Token after;
        if (!scan.next(after)) break;
        if (!after.is("=")) {
            scan.put_back(after);
            scan.close_decision();
            continue;
        }
        Token first;
        if (!scan.next(first)) break;
        if (first.is("=")) {
            scan.close_decision();
            continue;
        }
        // The right-hand side starts after the line breaks that follow "=".
        bool more = true;
        while (first.is("\n") && (more = scan.next(first))) {}
        if (!more) break;
        if (first.ends_right_side()) {
            scan.close_decision();
            continue;
        }
        // It ends at a line break or terminator, unless a '+' ends it so far.
        const std::size_t start = first.start;
        std::size_t end = first.end;
        bool after_plus = first.is("+");
        Token next;
        while ((more = scan.next(next))) {
            if (next.ends_right_side()) {
                if (!after_plus) break;
                continue;
            }
            end = next.end;
            after_plus = next.is("+");
        }
        if (more) scan.close_decision();
        const std::string old_text(scan.given(start, end));
        const std::string new_text = "(" + old_text + inserted;
        changes_.emplace_back(old_text, new_text);
        scan.replace(start, 0, "(");
        scan.replace(end, 0, inserted);
        // At the end of the script the lexer would go on into the inserted text.
        if (!more) break;
    }
}

}  // namespace kelp
