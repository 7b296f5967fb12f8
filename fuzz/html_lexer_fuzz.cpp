// The HTML lexer on any input: writing the tokens back gives the input again,
// whatever the sizes of the source's reads, and the tokens are the same for
// every read size, down to how each tag was read. Attributes set on a tag
// never let a value add attributes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/html/html_lexer.h"
#include "filtering/html/html_tag.h"
#include "fuzz/sliced_stream.h"

namespace {

using namespace kelp;
using fuzz::SlicedStream;

void fail(const char* what) {
    std::fprintf(stderr, "html_lexer_fuzz: %s\n", what);
    std::abort();
}

struct Lexed {
    std::string text;   // the text form
    std::string parts;  // the kind, and what a tag was read as
    bool operator==(const Lexed&) const = default;
};

// What the filters see of a tag: its name, form and attributes.
std::string tag_parts(const HtmlTag& tag) {
    std::string parts = std::string(tag.name()) + '|' + std::string(tag.whitespace_after_name()) + '|' +
                        std::to_string(tag.form());
    for (std::size_t i = 0; i < tag.attribute_count(); ++i) {
        const HtmlAttribute attribute = tag.attribute_at(i);
        parts += '|';
        parts.append(attribute.name).append("=").append(attribute.value).append("/");
        parts.append(attribute.trailing_whitespace);
        parts += attribute.quote == 0 ? '0' : attribute.quote;
        parts += attribute.has_value ? 'v' : 'b';
    }
    return parts;
}

// Each token as its text form and what it was read as.
std::vector<Lexed> lex(std::string_view data, std::size_t step) {
    SlicedStream source(data, step);
    HtmlLexer lexer(source);
    std::vector<Lexed> tokens;
    HtmlTokenPtr token;
    while (lexer.next_token(token)) {
        if (!token) fail("true without a token");
        Lexed lexed{token->to_string(), std::to_string(token->kind())};
        if (token->is_tag()) lexed.parts += tag_parts(static_cast<const HtmlTag&>(*token));
        tokens.push_back(std::move(lexed));
    }
    if (token) fail("false with a token");
    return tokens;
}

void check_set_attribute(std::string_view data) {
    // Values and quotes from the input, set the way filters set them.
    const std::size_t half = data.size() / 2;
    const char quotes[] = {0, '"', '\''};
    HtmlTag tag("img", false);
    tag.set_attribute("alt", data.substr(0, half), quotes[data.size() % 3]);
    tag.set_attribute("src", data.substr(half), quotes[(data.size() / 3) % 3]);
    const std::string text = tag.to_string();
    SlicedStream source(text, text.size());
    HtmlLexer lexer(source);
    if (lexer.is_non_text()) return;  // control bytes in the values
    HtmlTokenPtr token;
    if (!lexer.next_token(token) || !token->is_tag()) fail("a changed tag does not read back as a tag");
    const auto& again = static_cast<const HtmlTag&>(*token);
    if (again.attribute_count() != 2 || !again.has_attribute("alt") || !again.has_attribute("src"))
        fail("a set value changed the attributes of its tag");
    if (again.to_string() != text) fail("a changed tag does not read back byte for byte");
    if (lexer.next_token(token)) fail("a changed tag reads back as more than one token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<Lexed> whole = lex(input, size + 1);
    std::string joined;
    for (const auto& token : whole) joined += token.text;
    if (joined != input) fail("the tokens do not give back the input");
    const std::size_t step = size == 0 ? 1 : data[0] % 13 + 1;
    if (lex(input, step) != whole) fail("the tokens depend on the read sizes");
    check_set_attribute(input);
    return 0;
}
