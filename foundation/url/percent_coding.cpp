/*
 * Translates between raw bytes and their escaped form, one byte at a time and without regard to
 * any character encoding. The two encoders for form and path differ in which bytes they keep and
 * in how they write a blank, and percent_decode reads either '+' or "%20" as one.
 */
#include "foundation/url/percent_coding.h"

#include <algorithm>

namespace kelp {

namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char c) {
    // '/' is 0x2F and becomes "%2F". The unsigned parameter keeps the table index within 0 to 15
    // for bytes above 0x7F.
    out += '%';
    out += upper_hex[c >> 4];
    out += upper_hex[c & 0x0F];
}

}  // namespace

bool is_form_safe(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '$': case '(': case ')': case '*': case '+':
        case ',': case '-': case '.': case '_':
            return true;
        default:
            return false;
    }
}

bool is_path_safe(unsigned char c) {
    return is_form_safe(c) || c == '&' || c == '/' || c == '=';
}

int hex_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    // Decoding never lengthens the text, so this one reservation is enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
            // Both digits must be valid: "%4G" gives a single '_', and the '4' and 'G' are dropped
            // with it.
            out += (high < 0 || low < 0) ? '_' : static_cast<char>(high * 16 + low);
            // The skip is capped at what is left, so with "a%4" the index stops on the last byte
            // and the loop ends.
            i += std::min<std::size_t>(2, text.size() - i - 1);
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_encode(std::string_view bytes, bool (*keep)(unsigned char)) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Without the cast, bytes above 0x7F could be negative where char is signed.
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c))
            out += ch;
        else
            append_escape(out, c);
    }
    return out;
}

std::string form_encode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ')
            out += '+';
        else if (c != '+' && is_form_safe(c))
            out += ch;
        else
            append_escape(out, c);
    }
    return out;
}

std::string path_encode(std::string_view bytes) {
    return percent_encode(bytes, is_path_safe);
}

}  // namespace kelp
