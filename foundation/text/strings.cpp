/*
 * Works on texts byte by byte with the ASCII helpers of the header, so the locale has no effect.
 * The comparisons and searches that ignore case all come down to equal_ignore_case_n. The settings
 * readers build on trim and to_lower, while next_line walks a text through a position that the
 * caller keeps between calls.
 */
#include "foundation/text/strings.h"

namespace kelp {

std::string to_lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_lower_char(c);
    return result;
}

std::string to_upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_upper_char(c);
    return result;
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    // For a text of white space only, begin has reached end and the copy is empty.
    return std::string(text.substr(begin, end - begin));
}

bool equal_ignore_case_n(std::string_view a, std::string_view b, std::size_t n) {
    if (n == 0) return true;
    if (a.size() < n || b.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (to_lower_char(a[i]) != to_lower_char(b[i])) return false;
    }
    return true;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    // Without the size test abc would equal abcd, because only the first a.size() bytes are
    // compared.
    return a.size() == b.size() && equal_ignore_case_n(a, b, a.size());
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignore_case_n(text, prefix, prefix.size());
}

std::size_t find_ignore_case(std::string_view text, std::size_t start, std::string_view needle) {
    // The order matters: with start past the end, the unsigned subtraction would wrap to a huge
    // number. An empty needle passes both tests and is found at start, even at the very end of the
    // text.
    if (start > text.size() || text.size() - start < needle.size()) return npos;
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = start; i <= last; ++i) {
        if (equal_ignore_case_n(text.substr(i), needle, needle.size())) return i;
    }
    return npos;
}

bool contains_ignore_case(std::string_view text, std::string_view needle, std::size_t start) {
    return find_ignore_case(text, start, needle) != npos;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

bool parse_bool(std::string_view text, bool default_value) {
    const std::string value = to_lower(trim(text));
    if (value.empty()) return default_value;
    if (value.size() == 1) {
        switch (value[0]) {
            case '0': case 'f': case 'n': return false;
            case '1': case 't': case 'y': return true;
            default: return default_value;
        }
    }
    if (value == "yes" || value == "true" || value == "on") return true;
    if (value == "no" || value == "false" || value == "off") return false;
    return default_value;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

bool split_key_value(std::string_view line, std::string& key, std::string& value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    // The key is written before the value is cut out of line, so line must not view the key's own
    // storage. Later equals signs stay in the value: A=b=c gives the key a and the value b=c.
    key = to_lower(trim(line.substr(0, equals)));
    value = trim(line.substr(equals + 1));
    return true;
}

bool next_line(std::string_view text, std::size_t& position, std::string& line) {
    if (position >= text.size()) return false;
    std::size_t end = position;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    line.assign(text.substr(position, end - position));
    if (end < text.size()) {
        // CR LF is passed as one ending: in a, CR, LF, b the first call moves position from 0 to
        // 3. An ending at the very end of the text is not followed by an extra empty line.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        ++end;
    }
    position = end;
    return true;
}

std::uint32_t string_hash(std::string_view text) {
    std::uint32_t h = 0;
    // Each step multiplies what came before, so order counts: ab gives 97, then 5 * 97 + 98 = 583.
    for (char c : text) h = string_hash_step(h, c);
    return h;
}

}  // namespace kelp
