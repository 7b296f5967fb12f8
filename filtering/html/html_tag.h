// A start or end tag with its attributes in document order, names as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/html/html_token.h"

namespace kelp {

// One attribute as a tag holds it. The views stay valid until the tag changes.
struct HtmlAttribute {
    std::string_view name;                 // as written
    std::string_view value;                // bytes as written, no quotes, no entity decoding
    std::string_view trailing_whitespace;  // what followed it in the page
    char quote = 0;                        // 0, '"' or '\''
    bool has_value = true;                 // false for a bare name without "="
};

// A tag read from a page keeps its bytes and writes them back unchanged until a
// filter changes it (an attribute set to a different value or quote, an
// attribute added or removed, the form changed); from then on it is written
// from its parts:
//   "<", "/" for an end tag, the name as written, the whitespace that followed
//   the name (one blank when there was none and attributes follow), each
//   attribute with its trailing whitespace (one blank between attributes that
//   had none), "/" for a self-closed tag that is not a void element, ">".
class HtmlTag : public HtmlToken {
public:
    // Values of form().
    static constexpr int start_form = 0;
    static constexpr int end_form = 1;
    static constexpr int self_closed_form = 2;

    // The value of a bare attribute name (written without "=").
    static constexpr std::string_view no_value{"\x01", 1};

    // A start tag named img, hr, br or link gets the self-closed form and is
    // written without a slash; an end tag keeps the end form whatever its name.
    HtmlTag(std::string_view name, bool end_tag);

    // The lower-case name; filters compare it with lower-case literals.
    std::string_view name() const { return view(lower_name_); }
    // A hash of a lower-case name that is quick to take (from its length and its first and
    // last bytes), for a first look-up of tags by name; the tag's own is kept.
    static std::uint32_t hash_name(std::string_view lower_name) {
        if (lower_name.empty()) return 0;
        return static_cast<std::uint32_t>(lower_name.size() * 131 +
                                          static_cast<unsigned char>(lower_name.front()) * 31 +
                                          static_cast<unsigned char>(lower_name.back()));
    }
    std::uint32_t name_hash() const { return name_hash_; }
    std::string_view written_name() const { return view(name_); }
    std::string_view whitespace_after_name() const { return view(space_after_name_); }

    // 0 start tag, 1 end tag, 2 self-closed start tag.
    int form() const { return form_; }
    void set_form(int form);
    bool no_slash() const { return no_slash_; }
    bool is_start_tag() const { return form_ == start_form || form_ == self_closed_form; }
    bool closes_element() const { return form_ == end_form || form_ == self_closed_form; }

    // Lookups compare names ignoring ASCII case.
    bool has_attribute(std::string_view name) const;
    // The value, no_value for a bare name, the empty text when there is none.
    std::string attribute(std::string_view name) const;
    // Replaces the value and quote of an existing attribute (its place, name as
    // written and trailing whitespace stay), or appends a new attribute with the
    // trailing whitespace given. The value no_value makes a bare name. When the
    // tag is written from its parts, a value is quoted when it needs to be and
    // the quote it is written in is escaped inside it (&quot; or &#39;).
    void set_attribute(std::string_view name, std::string_view value, char quote,
                       std::string_view trailing_whitespace = {});
    void remove_attribute(std::string_view name);

    std::size_t attribute_count() const { return attributes_.size(); }
    HtmlAttribute attribute_at(std::size_t index) const;

    // True while the tag writes back the bytes it was read from.
    bool is_original() const { return original_; }

    std::string to_string() const override;

protected:
    bool stored_text(std::string_view& out) const override;

private:
    friend class HtmlLexer;
    friend void recycle_token(HtmlTokenPtr token);
    // An empty tag for the lexer to read into: a kept one when this thread has one.
    static std::unique_ptr<HtmlTag> reused();
    // Every member as a new tag has it, but with the room of its bytes and attributes.
    void clear_for_reuse();

    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Record {
        Span name;
        Span value;
        Span space;
        char quote = 0;
        bool has_value = true;
    };

    std::string_view view(Span span) const { return std::string_view(bytes_).substr(span.offset, span.length); }
    Span append(std::string_view text);
    // Position of the attribute of that name, or -1.
    long find(std::string_view name) const;
    std::uint64_t hash(std::string_view name) const;
    void index_insert(std::size_t position);
    void rebuild_index();
    HtmlTag() : HtmlToken(tag_kind) {}
    void changed() { original_ = false; }
    // The lower-case name and the form, from the name as written once it is
    // in bytes_: the written name itself when it has no upper-case letter,
    // else a lower-case copy after the original bytes. The reader of the name
    // may tell whether it has one (upper 0 or 1; -1 when not known).
    void init_name(bool end_tag, int upper = -1);
    void init_form(bool end_tag);
    void write_value(std::string& out, const Record& record) const;

    // Used while a page is read: adds an attribute whose bytes are already in
    // bytes_ unless one of that name exists (the first one counts, as in
    // browsers). False for a repeated name.
    bool add_read_attribute(const Record& record);
    // Used once a page's attributes were taken as they came: drops every
    // attribute whose name came before (the first counts) and keeps at most
    // limit of them.
    void keep_first_attributes(std::size_t limit);

    // The bytes the tag was read from (its first original_size_ bytes, while
    // original_), followed by the names and values that were set later.
    std::string bytes_;
    std::uint32_t original_size_ = 0;
    bool original_ = false;
    std::vector<Record> attributes_;
    // Open-addressing index of attribute positions + 1 (0 = free slot), made
    // once a tag has more attributes than a linear search should walk.
    std::vector<std::uint32_t> index_;
    Span name_;
    Span space_after_name_;
    Span lower_name_;
    std::uint32_t name_hash_ = 0;
    int form_ = start_form;
    bool no_slash_ = false;
};

}  // namespace kelp
