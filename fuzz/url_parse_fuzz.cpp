// Feeds arbitrary text to the URL parser, with and without the
// authority-first flag, and checks what must hold for every input: the
// unchanged text comes back byte for byte, a rebuilt text holds no raw unsafe
// byte and parses back to the same parts, and resolution and the origin form
// keep their shape.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/url/url.h"

using kelp::Url;

namespace {

void check(bool condition, const char* what, std::string_view input) {
    if (condition) return;
    std::fprintf(stderr, "url_parse: %s for input of %zu bytes: ", what, input.size());
    for (const char c : input) std::fprintf(stderr, "\\x%02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

// A text built from the parts never carries a control byte, a blank, a byte
// of 0x80 or above, a quote or an angle bracket.
bool only_safe_bytes(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>') return false;
    }
    return true;
}

std::string plus_as_blank(std::string text) {
    for (char& c : text)
        if (c == '+') c = ' ';
    return text;
}

void check_rebuilt(const Url& url, std::string_view input) {
    const std::string rebuilt = url.text_from_parts();
    check(only_safe_bytes(rebuilt), "raw unsafe byte in rebuilt text", input);

    const Url again(rebuilt);
    check(again.parameters() == url.parameters(), "query changed by rebuild", input);
    check(again.fragment() == url.fragment(), "fragment changed by rebuild", input);
    // A scheme with a '.' no longer reads as a scheme; the host needs one.
    if (url.host().empty() || url.scheme().find('.') != std::string::npos) return;
    check(again.scheme() == url.scheme(), "scheme changed by rebuild", input);
    check(again.host() == url.host(), "host changed by rebuild", input);
    check(again.user() == url.user(), "user changed by rebuild", input);
    check(again.password() == url.password(), "password changed by rebuild", input);
    check(again.params() == url.params(), "params changed by rebuild", input);
    // A '+' in a path is written as it is and reads back as a blank.
    check(again.path() == plus_as_blank(url.path()), "path changed by rebuild", input);
    if (url.is_valid()) check(again.port() == url.port(), "port changed by rebuild", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const Url base("http://base.example:8080/dir/page.html?b=1#top");

    for (const unsigned flags : {0u, Url::authority_first}) {
        Url url;
        const bool valid = url.parse(input, flags);
        check(valid == url.is_valid(), "parse result differs from is_valid", input);
        // An empty text is no text: the parts are joined instead.
        const std::string expected = input.empty() ? url.text_from_parts() : std::string(input);
        check(url.to_text() == expected, "unchanged URL not written as received", input);
        check(Url(url).to_text() == expected, "copy not written as received", input);
        if (!url.host().empty()) check(url.path().starts_with('/'), "path after a host without '/'", input);
        check_rebuilt(url, input);

        Url changed = url;
        changed.set_parameter("k", "v\r\n");
        check(changed.to_text() == changed.text_from_parts(), "changed URL kept its old text", input);
        check(only_safe_bytes(changed.to_text()), "raw unsafe byte after a change", input);

        Url resolved = url;
        resolved.resolve(base);
        if (url.scheme().empty()) {
            check(resolved.scheme() == "http", "resolved URL lost the base's scheme", input);
            check(!resolved.host().empty(), "resolved URL has no host", input);
            check(only_safe_bytes(resolved.to_text()), "raw unsafe byte after resolution", input);
        } else {
            check(resolved.to_text() == expected, "URL with a scheme changed by resolution", input);
        }

        Url target = url;
        target.to_origin_form();
        const std::string origin = target.to_text();
        check(origin.starts_with('/'), "origin form does not begin with '/'", input);
        check(target.scheme().empty() && target.host().empty(), "origin form kept scheme or host", input);
        check(input.ends_with(std::string_view(origin).substr(1)), "origin form is not the received tail", input);
    }
    return 0;
}
