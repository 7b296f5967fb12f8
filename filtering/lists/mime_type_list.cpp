/*
 * Turns each typed entry into one pattern and records it twice: as text in patterns_, and as a
 * flag in kinds_ when it maps to a content kind. contains looks up the text and accepts_kind reads
 * the flags, while the flag for any answers both at once. The two records have to change together,
 * as add and clear do.
 */
#include "filtering/lists/mime_type_list.h"

#include "foundation/streams/stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

struct WordPattern {
    std::string_view word;
    std::string_view pattern;
};

constexpr WordPattern kWords[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"swf", "application/x-shockwave-flash"},
    {"shockwave", "application/x-shockwave-flash"},
    {"flash", "application/x-shockwave-flash"},
    {"javascript", "application/x-javascript"},
    {"js", "application/x-javascript"},
    {"script", "application/x-javascript"},
};

}  // namespace

std::string MimeTypeList::normalise(std::string_view text) {
    std::string t = trim(text);
    if (t.empty()) return t;
    // "*", "*/*" and anything else that begins with '*' select everything.
    if (t[0] == '*') return "*/*";
    t = to_lower(t);
    std::size_t i = t.find('/');
    // A backslash counts as the separator only when there is no slash.
    if (i == std::string::npos) i = t.find('\\');
    if (i != std::string::npos) {
        // "image/", "image\*" and "image/*x" all stand for the whole type; a
        // backslash form of a full type ("image\gif") stays as typed.
        if (i + 1 == t.size() || t[i + 1] == '*') return t.substr(0, i) + "/*";
        return t;
    }
    for (const WordPattern& w : kWords)
        if (t == w.word) return std::string(w.pattern);
    return t + "/*";
}

void MimeTypeList::clear() {
    patterns_.clear();
    kinds_.fill(false);
}

void MimeTypeList::add(std::string_view text) {
    std::string pattern = normalise(text);
    if (pattern.empty()) return;
    if (pattern == "*/*") {
        kinds_[content_type::any] = true;
    } else {
        ContentType id = content_type_from_mime(pattern);
        if (id != content_type::any) kinds_[id] = true;
    }
    // The set drops duplicates, so "jpg" and "jpeg" leave a single "image/jpeg".
    patterns_.insert(std::move(pattern));
}

void MimeTypeList::add_list(std::string_view text) {
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) add(line);
}

bool MimeTypeList::read_setting(std::string_view key, std::string_view value) {
    if (key != "content_type" && key != "content-type" && key != "content_type_list") return false;
    add_list(value);
    return true;
}

bool MimeTypeList::contains(std::string_view mime_type) const {
    if (kinds_[content_type::any]) return true;
    std::string t = to_lower(trim(mime_type));
    if (patterns_.count(t) != 0) return true;
    std::size_t slash = t.find('/');
    return slash != std::string::npos && patterns_.count(t.substr(0, slash) + "/*") != 0;
}

bool MimeTypeList::accepts_kind(ContentType id) const {
    if (kinds_[content_type::any]) return true;
    // Has to come before the flags are indexed with id.
    if (id >= content_type::count) return false;
    return kinds_[id] || kinds_[static_cast<unsigned>(content_type_group(id))];
}

std::string MimeTypeList::to_text() const {
    std::string out;
    for (const std::string& pattern : patterns_) {
        out += pattern;
        if (pattern.find('/') == std::string::npos) out += "/*";
        out += "\r\n";
    }
    return out;
}

void MimeTypeList::write(Stream& stream, std::string_view key) const {
    std::string line;
    for (const std::string& pattern : patterns_) {
        line.assign(key);
        line += " = ";
        // normalise returns a stored pattern unchanged, so a written value adds the same pattern
        // when it is read again.
        line += pattern;
        stream.write_line(line);
    }
}

}  // namespace kelp
