/*
 * Replaces HTML character references by UTF-8 text in a single pass. decode_character_references
 * copies plain bytes and, at each '&', hands over to read_numeric or read_named. Both follow one
 * contract: they append the replacement to the output and return the length of the reference, or
 * append nothing and return 0, and the '&' is then copied as it stands. The output is not scanned
 * again, so "&amp;lt;" becomes "&lt;" and not "<".
 */
#include "foundation/html/character_references.h"

#include <array>
#include <cstdint>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

struct NamedReference {
    // Without '&' and ';'. Compared with its case, since "colon" and "Colon" are different
    // characters.
    std::string_view name;
    std::string_view text;
};

// The named references that stand for ASCII characters, and the no-break space.
constexpr NamedReference named_references[] = {
    {"Tab", "\t"}, {"NewLine", "\n"}, {"excl", "!"}, {"quot", "\""}, {"QUOT", "\""},
    {"num", "#"}, {"dollar", "$"}, {"percnt", "%"}, {"amp", "&"}, {"AMP", "&"},
    {"apos", "'"}, {"lpar", "("}, {"rpar", ")"}, {"ast", "*"}, {"midast", "*"},
    {"plus", "+"}, {"comma", ","}, {"period", "."}, {"sol", "/"}, {"colon", ":"},
    {"semi", ";"}, {"lt", "<"}, {"LT", "<"}, {"equals", "="}, {"gt", ">"},
    {"GT", ">"}, {"quest", "?"}, {"commat", "@"}, {"lsqb", "["}, {"lbrack", "["},
    {"bsol", "\\"}, {"rsqb", "]"}, {"rbrack", "]"}, {"Hat", "^"}, {"lowbar", "_"},
    {"UnderBar", "_"}, {"grave", "`"}, {"DiacriticalGrave", "`"}, {"lcub", "{"}, {"lbrace", "{"},
    {"verbar", "|"}, {"vert", "|"}, {"VerticalLine", "|"}, {"rcub", "}"}, {"rbrace", "}"},
    {"nbsp", "\xC2\xA0"}, {"NonBreakingSpace", "\xC2\xA0"}, {"Colon", "\xE2\x88\xB7"},
    {"dash", "\xE2\x80\x90"}, {"hyphen", "\xE2\x80\x90"}, {"ndash", "\xE2\x80\x93"},
    {"mdash", "\xE2\x80\x94"}, {"lsquo", "\xE2\x80\x98"}, {"rsquo", "\xE2\x80\x99"},
    {"ldquo", "\xE2\x80\x9C"}, {"rdquo", "\xE2\x80\x9D"}, {"hellip", "\xE2\x80\xA6"},
    {"copy", "\xC2\xA9"}, {"reg", "\xC2\xAE"}, {"shy", "\xC2\xAD"},
};

// Read without their ";" in attribute values.
constexpr std::array<std::string_view, 8> legacy_names = {"amp", "AMP", "lt", "LT", "gt", "GT", "quot", "QUOT"};

// Writes one code point as one to four bytes: the lead byte tells the length, and each following
// byte carries six bits. 0x2014 gives E2 80 94.
void append_utf8(std::string& out, std::uint32_t code) {
    // Zero, surrogates and values past U+10FFFF have no valid character here and become U+FFFD, so
    // the output stays well-formed UTF-8.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Answers -1 for a character that is no hex digit, which ends the number in read_numeric.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    const char lower = to_lower_char(c);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// A numeric reference at text[at] == '&', text[at + 1] == '#': its length, 0 when no digit
// follows.
std::size_t read_numeric(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    // Remembers where the digits must begin, after an optional 'x', so that "&#x;" is seen to have
    // none.
    const std::size_t digits = i;
    std::uint32_t code = 0;
    // The largest value that can arise is 0x10FFFF * 16 + 15 = 0x10FFFFF, so the 32-bit code
    // cannot wrap round to a valid character.
    for (; i < text.size(); ++i) {
        const int digit = hex ? hex_value(text[i]) : (is_digit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) break;
        // Past the last code point the value stays too large, however many digits follow.
        if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (i == digits) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    append_utf8(out, code);
    // The length covers everything from '&' on: "&#40;" gives 5, "&#40" gives 4.
    return i - at;
}

// A named reference at text[at] == '&': its length, 0 when it is not one of those read.
std::size_t read_named(std::string_view text, std::size_t at, std::string& out) {
    std::size_t end = at + 1;
    while (end < text.size() && is_alnum(text[end])) ++end;
    // The whole run of letters and digits is the name. No shorter prefix is tried, so "&ampx" is
    // not read as "&amp" and "x".
    const std::string_view name = text.substr(at + 1, end - at - 1);
    if (name.empty()) return 0;
    if (end < text.size() && text[end] == ';') {
        for (const NamedReference& reference : named_references) {
            if (reference.name == name) {
                out += reference.text;
                return end + 1 - at;
            }
        }
        // A name closed by ';' but not in the table is kept as written, without a try at the
        // legacy names.
        return 0;
    }
    // Without the ";": a legacy name is read when what follows cannot continue a name.
    for (std::string_view legacy : legacy_names) {
        if (name == legacy) {
            // Keeps the parameters of a query string whole: in "?a=1&lt=2" the "&lt" stays as it
            // is.
            if (end < text.size() && text[end] == '=') return 0;
            // Each legacy name is also in the table, exactly once, so one replacement is appended.
            for (const NamedReference& reference : named_references)
                if (reference.name == name) out += reference.text;
            return end - at;
        }
    }
    return 0;
}

}  // namespace

std::string decode_character_references(std::string_view text) {
    std::string out;
    // Enough for the whole result, as no replacement is longer than its reference; the tightest
    // case is "&#0", three bytes for the three of U+FFFD.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '&') {
            out += text[at++];
            continue;
        }
        const bool numeric = at + 1 < text.size() && text[at + 1] == '#';
        const std::size_t length = numeric ? read_numeric(text, at, out) : read_named(text, at, out);
        if (length == 0) {
            // Only the '&' is copied and the scan goes on right behind it, so "&&lt;" gives "&<".
            out += text[at++];
            continue;
        }
        at += length;
    }
    return out;
}

}  // namespace kelp
