/*
 * Answers the questions by walking the lexer's tokens once, without building a syntax tree.
 * find_script_url drives a JsLexer itself and keeps the two previous tokens, which is enough to
 * recognise a name, "(" and a string in a row. is_harmless_script moves a JsTokenStream through
 * one fixed shape and gives up at the first token that does not fit. Both rely on the lexer
 * delivering a dotted path as a single identifier, so a call's name is tested by its ending alone.
 */
#include "filtering/html/js_calls.h"

#include <array>

#include "filtering/html/js_lexer.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The name, or a dotted path that ends in "." + name.
bool names_call(std::string_view identifier, std::string_view name) {
    // Equal lengths are settled here, so the index below cannot wrap. For "window.open" and "open"
    // it is 11 - 4 - 1 = 6, the dot; in "reopen" it finds "e" and the name is refused.
    if (identifier.size() == name.size())
        return identifier == name;
    return identifier.size() > name.size() && ends_with(identifier, name) &&
           identifier[identifier.size() - name.size() - 1] == '.';
}

struct HarmlessCall {
    std::string_view name;
    int max_arguments;
};

// No name here is a dotted ending of another, so at most one row fits an identifier.
// is_harmless_script needs that, because a failed read_argument_list has already used up tokens.
constexpr std::array<HarmlessCall, 7> harmless_calls = {{
    {"alert", 1},
    {"print", 0},
    {"history.back", 0},
    {"history.go", 1},
    {"close", 0},
    {"focus", 0},
    {"addbookmark", 0},
}};

// Reads "(" ... ")" from the stream and answers whether it held at most
// max_arguments arguments.
bool read_argument_list(JsTokenStream& tokens, int max_arguments) {
    if (!tokens.next() || !tokens.token().is_punctuation('('))
        return false;
    int depth = 1;
    // The first token that is no parenthesis makes the count 1, and each comma at depth 1 adds
    // one. "()" gives 0, "(1, 2)" gives 2, and "(f(1, 2))" gives 1 because its comma is at depth
    // 2.
    int count = 0;
    while (tokens.next()) {
        const JsToken& token = tokens.token();
        if (token.is_punctuation('(')) {
            ++depth;
        } else if (token.is_punctuation(')')) {
            if (--depth == 0)
                return count <= max_arguments;
        } else if (token.is_punctuation(',') && depth == 1) {
            ++count;
        } else if (count == 0) {
            count = 1;
        }
    }
    // The text ended before the list was closed.
    return false;
}

// No token follows; a string that the text ends inside counts as one.
bool at_clean_end(JsTokenStream& tokens) {
    return !tokens.next() && !tokens.lexer().ended_inside_string();
}

}  // namespace

bool is_open_call_name(std::string_view name) { return names_call(name, "open"); }

bool is_modeless_dialog_call_name(std::string_view name) {
    return names_call(name, "showModelessDialog");
}

bool looks_like_url(std::string_view text) {
    if (text.size() < 4 || text.find_first_of(" \t") != std::string_view::npos ||
        text.find('.') == std::string_view::npos)
        return false;
    const std::string lower = to_lower(text);
    if (lower.starts_with("http://") || lower.starts_with("https://"))
        return true;
    for (std::string_view ending : {".html", ".htm", ".php", ".pl", ".asp"}) {
        if (lower.ends_with(ending))
            return true;
    }
    // An address with a query does not end in its extension: "a.php?x=1" passes only here.
    for (std::string_view part : {".php?", ".pl?", ".asp?"}) {
        if (lower.find(part) != std::string::npos)
            return true;
    }
    return false;
}

bool find_script_url(std::string_view script, std::string& callee, std::string& url, std::string& target) {
    callee.clear();
    url.clear();
    target.clear();
    JsLexer lexer(script, false);
    // The two tokens before the current one.
    JsToken before_last;
    JsToken last;
    JsToken token;
    while (lexer.next_token(token)) {
        if (token.type == JsToken::string) {
            if (looks_like_url(token.text))
                url = token.text;
            if (before_last.type == JsToken::identifier && last.is_punctuation('(')) {
                callee = before_last.text;
                if (is_open_call_name(callee)) {
                    // The first argument of an open call is taken without the looks_like_url test
                    // and replaces a URL found earlier.
                    url = token.text;
                    JsToken comma;
                    JsToken window_name;
                    if (lexer.next_token(comma) && comma.is_punctuation(',') &&
                        lexer.next_token(window_name) && window_name.type == JsToken::string)
                        target = window_name.text;
                    return true;
                }
            }
        }
        before_last = std::move(last);
        last = token;
    }
    return !url.empty();
}

bool extract_javascript_url_call(std::string_view text, std::string& callee, std::string& url,
                                 std::string& target) {
    if (!is_javascript_url(text)) {
        // find_script_url, which otherwise empties the outputs, is not reached on this path.
        callee.clear();
        url.clear();
        target.clear();
        return false;
    }
    return find_script_url(text, callee, url, target);
}

bool is_harmless_script(std::string_view script) {
    JsTokenStream tokens(script);
    if (!tokens.next())
        return false;
    if (tokens.token().type == JsToken::reserved_word && tokens.token().text == "void" && !tokens.next())
        return false;
    if (tokens.token().type != JsToken::identifier)
        return false;
    // A copy, since the stream has only one token and read_argument_list overwrites it.
    const std::string name = tokens.token().text;

    bool called = false;
    for (const HarmlessCall& call : harmless_calls) {
        if (names_call(name, call.name) && read_argument_list(tokens, call.max_arguments)) {
            called = true;
            break;
        }
    }
    if (!called)
        return false;

    // next() also answers false for an unterminated string, so a plain end has to be told apart
    // from that.
    if (!tokens.next())
        return !tokens.lexer().ended_inside_string();
    if (!tokens.token().is_punctuation(';'))
        return false;
    if (!tokens.next())
        return !tokens.lexer().ended_inside_string();
    if (tokens.token().type != JsToken::reserved_word || tokens.token().text != "return")
        return false;
    // Up to two tokens of whatever type may follow "return": "return false;" uses both, and a
    // third makes at_clean_end refuse the script.
    for (int following = 0; following < 2; ++following) {
        if (!tokens.next())
            return !tokens.lexer().ended_inside_string();
    }
    return at_clean_end(tokens);
}

}  // namespace kelp
