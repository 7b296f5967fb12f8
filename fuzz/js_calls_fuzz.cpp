// Any text through the JavaScript lexer and the call analyser: every scan ends, tokens lie
// inside the text in order, a string token spans its quotes, replacing the ranges of tokens
// read keeps the lexer on its character, and the analysers answer without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filtering/html/js_calls.h"
#include "filtering/html/js_lexer.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "js_calls_fuzz: %s\n", what);
    std::abort();
}

// Scans the text; in replace mode every other identifier is replaced by a name of another
// length, and the tokens after it must come out as they did without the replacement.
void scan(std::string_view text, bool line_mode) {
    using kelp::JsLexer;
    using kelp::JsToken;
    JsLexer plain(text, line_mode);
    JsLexer changed(text, line_mode);
    JsToken token;
    JsToken other;
    std::size_t previous_end = 0;
    std::ptrdiff_t shift = 0;
    std::size_t count = 0;
    while (plain.next_token(token)) {
        if (++count > text.size()) fail("more tokens than bytes");
        if (token.start < previous_end || token.end <= token.start || token.end > text.size())
            fail("a token outside the text or out of order");
        if (token.type == kelp::JsToken::string && text[token.start] != text[token.end - 1])
            fail("a string token does not span its quotes");
        previous_end = token.end;

        if (!changed.next_token(other) || other.type != token.type || other.text != token.text ||
            other.start != token.start + shift)
            fail("a replacement moved the lexer off its character");
        if (other.type == kelp::JsToken::identifier && count % 2 == 0) {
            const std::string name = other.text.size() % 3 == 0 ? "x" : other.text + "_renamed";
            changed.replace(other.start, other.end - other.start, name);
            shift += static_cast<std::ptrdiff_t>(name.size()) - static_cast<std::ptrdiff_t>(other.text.size());
        }
    }
    if (changed.next_token(other)) fail("the changed text has more tokens");
}

}  // namespace

using kelp::JsLexer;
using kelp::JsToken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    scan(text, false);
    scan(text, true);
    std::string callee, url, target;
    // An open call counts with any first argument, the empty one too; nothing else does.
    if (!kelp::find_script_url(text, callee, url, target) && !url.empty()) fail("a URL that was not found");
    kelp::extract_javascript_url_call(text, callee, url, target);
    kelp::is_harmless_script(text);
    kelp::looks_like_url(text);
    return 0;
}
