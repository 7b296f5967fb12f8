// The kinds of content that a filter acts on, as users type them: MIME types,
// wildcards or plain words ("image", "js", "flash"). Every entry is normalised
// to a lower-case MIME pattern (a full type, a type followed by "/*", or
// "*/*"); the patterns serve tests on Content-Type values, and one flag per
// content kind serves tests on the kind a request is expected to fetch.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "foundation/http/content_type.h"

namespace kelp {

class Stream;

class MimeTypeList {
public:
    void clear();
    // Adds the pattern of the entry; an entry of white space adds nothing.
    void add(std::string_view text);
    // add for every line of the text (LF, CR or CR LF).
    void add_list(std::string_view text);
    // A filter's setting of the list: "content_type" (also written "content-type") and the
    // editor's "content_type_list" add their value with add_list; false for other keys.
    bool read_setting(std::string_view key, std::string_view value);

    // Whether a bare MIME type (no parameters) is in the list: listed itself,
    // or by the wildcard of its type, or by "*/*".
    bool contains(std::string_view mime_type) const;
    // contains of the type that a Content-Type value names, its parameters left out.
    bool contains_type_of(std::string_view content_type_value) const {
        return contains(content_type_value.substr(0, content_type_value.find(';')));
    }
    // Whether a content kind is selected: by its own flag, its group's
    // wildcard, or "*/*".
    bool accepts_kind(ContentType id) const;

    // The editor text: every pattern in byte order, each followed by CR LF.
    std::string to_text() const;
    // One line key + " = " + pattern per pattern, in byte order.
    void write(Stream& stream, std::string_view key) const;

    const std::set<std::string, std::less<>>& patterns() const { return patterns_; }
    bool empty() const { return patterns_.empty(); }

    // The pattern that an entry stands for; empty for an entry of white space.
    static std::string normalise(std::string_view text);

private:
    std::set<std::string, std::less<>> patterns_;
    std::array<bool, content_type::count> kinds_{};
};

}  // namespace kelp
