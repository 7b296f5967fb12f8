/*
 * Holds a tag as one growing byte string plus offset spans into it, so edits append bytes and
 * repoint spans instead of moving what is there. Once the written name is in place, init_name
 * derives the lower-case name, its hash and the form. Lookups and edits go through find, which
 * walks attributes_ or probes index_, so index_ has to follow when attributes_ changes. An edit
 * that alters something calls changed(), and from then on to_string builds the tag from its spans
 * instead of returning the original prefix.
 */
#include "filtering/html/html_tag.h"

#include <chrono>
#include <cstring>
#include <random>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Tags with up to this many attributes are searched linearly.
constexpr std::size_t linear_search_limit = 8;

// A seed drawn once per process, so that a page cannot choose attribute names
// that all fall into one slot of the index.
std::uint64_t hash_seed() {
    // The static is initialised once even when several threads arrive together. If random_device
    // throws, the clock value alone remains as the seed.
    static const std::uint64_t seed = [] {
        std::uint64_t value = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            value ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (...) {
        }
        return value | 1;
    }();
    return seed;
}

bool needs_quotes(std::string_view value) {
    // An empty value written bare would leave "a=", and a following attribute name would then be
    // read as its value.
    if (value.empty()) return true;
    for (char c : value) {
        switch (c) {
            case ' ': case '\t': case '\n': case '\f': case '\r':
            case '"': case '\'': case '=': case '<': case '>': case '`':
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

// For "DIV", bytes_ becomes "DIVdiv", with name_ at 0 and lower_name_ at 3. original_ stays false,
// so such a tag is written from its parts.
HtmlTag::HtmlTag(std::string_view name, bool end_tag) : HtmlToken(tag_kind) {
    name_ = append(name);
    init_name(end_tag);
}

// The assertion adds up the member sizes, counting a bool together with its padding, so a new
// member that enlarges the class stops the build until it is handled here.
void HtmlTag::clear_for_reuse() {
    // A member added to the class is to be cleared here as well.
    static_assert(sizeof(HtmlTag) == sizeof(HtmlToken) + sizeof(std::string) + 2 * sizeof(std::uint32_t) +
                                         2 * sizeof(std::vector<int>) + 3 * sizeof(Span) + sizeof(std::uint32_t) +
                                         3 * sizeof(int),
                  "HtmlTag has a member that clear_for_reuse does not clear");
    bytes_.clear();
    original_size_ = 0;
    original_ = false;
    attributes_.clear();
    index_.clear();
    name_ = Span{};
    space_after_name_ = Span{};
    lower_name_ = Span{};
    name_hash_ = 0;
    form_ = start_form;
    no_slash_ = false;
}

// Needs name_ set and its bytes already in bytes_. The hash is taken from the lower-case form:
// "img" gives 3 * 131 + 105 * 31 + 103 = 3751, whatever case the page used.
void HtmlTag::init_name(bool end_tag, int upper) {
    if (upper < 0) {
        upper = 0;
        for (char c : view(name_)) upper |= c >= 'A' && c <= 'Z';
    }
    if (upper == 0) {
        lower_name_ = name_;  // as most pages write their names
    } else {
        lower_name_ = Span{static_cast<std::uint32_t>(bytes_.size()), name_.length};
        // Resizing may move the buffer, so the copy below indexes from offsets rather than from
        // pointers taken earlier.
        bytes_.resize(bytes_.size() + name_.length);
        for (std::uint32_t i = 0; i < name_.length; ++i)
            bytes_[lower_name_.offset + i] = to_lower_char(bytes_[name_.offset + i]);
    }
    name_hash_ = hash_name(std::string_view(bytes_.data() + lower_name_.offset, lower_name_.length));
    init_form(end_tag);
}

void HtmlTag::init_form(bool end_tag) {
    const char* lower = bytes_.data() + lower_name_.offset;
    form_ = end_tag ? end_form : start_form;
    no_slash_ = false;
    // Leaving here keeps "</br>" an end tag instead of a self-closed one.
    if (end_tag) return;
    // The void elements img, hr, br and link.
    bool is_void = false;
    switch (lower_name_.length) {
        case 2:
            is_void = (lower[0] == 'h' || lower[0] == 'b') && lower[1] == 'r';
            break;
        case 3:
            is_void = lower[0] == 'i' && lower[1] == 'm' && lower[2] == 'g';
            break;
        case 4:
            is_void = lower[0] == 'l' && lower[1] == 'i' && lower[2] == 'n' && lower[3] == 'k';
            break;
        default:
            break;
    }
    if (is_void) {
        form_ = self_closed_form;
        no_slash_ = true;
    }
}

// Setting the form it already has leaves the original bytes in use. no_slash_ is not touched, so
// an img set to start form and back is still written without a slash.
void HtmlTag::set_form(int form) {
    if (form == form_) return;
    form_ = form;
    changed();
}

// Spans hold offsets, so they survive a reallocation of bytes_, while views taken earlier may not.
// Offsets are 32 bits wide, which limits bytes_ to under 4 GiB.
HtmlTag::Span HtmlTag::append(std::string_view text) {
    Span span{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
    bytes_.append(text.data(), text.size());
    return span;
}

// Letters are folded to lower case because find compares that way; names that match must hash
// alike. The closing shifts and multiplications carry high bits down into the low ones, which are
// what the slot mask keeps.
std::uint64_t HtmlTag::hash(std::string_view name) const {
    std::uint64_t h = hash_seed();
    for (char c : name) {
        h ^= static_cast<unsigned char>(to_lower_char(c));
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

long HtmlTag::find(std::string_view name) const {
    if (index_.empty()) {
        for (std::size_t i = 0; i < attributes_.size(); ++i)
            if (equals_ignore_case(view(attributes_[i].name), name)) return static_cast<long>(i);
        return -1;
    }
    const std::size_t mask = index_.size() - 1;
    // The probe stops at a free slot, and there is one because index_insert keeps the table at
    // most half full.
    for (std::size_t slot = hash(name) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t position = index_[slot] - 1;
        if (equals_ignore_case(view(attributes_[position].name), name)) return static_cast<long>(position);
    }
    return -1;
}

void HtmlTag::rebuild_index() {
    index_.clear();
    if (attributes_.size() <= linear_search_limit) return;
    // The size stays a power of two so that size - 1 works as a mask. Nine attributes need 36
    // slots and get 64; the 33rd exceeds half of that and leads to a table of 256.
    std::size_t size = 32;
    while (size < attributes_.size() * 4) size *= 2;
    index_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t position = 0; position < attributes_.size(); ++position) {
        std::size_t slot = hash(view(attributes_[position].name)) & mask;
        while (index_[slot] != 0) slot = (slot + 1) & mask;
        index_[slot] = static_cast<std::uint32_t>(position + 1);
    }
}

// The attribute must already be in attributes_, since a rebuild enters it from there. Up to eight
// attributes, the rebuild just leaves the index empty.
void HtmlTag::index_insert(std::size_t position) {
    if (index_.empty() || attributes_.size() * 2 > index_.size()) {
        rebuild_index();
        return;
    }
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = hash(view(attributes_[position].name)) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(position + 1);
}

bool HtmlTag::add_read_attribute(const Record& record) {
    if (find(view(record.name)) >= 0) return false;
    attributes_.push_back(record);
    index_insert(attributes_.size() - 1);
    return true;
}

void HtmlTag::keep_first_attributes(std::size_t limit) {
    const std::size_t n = attributes_.size();
    // This path compacts in place and does not touch index_, so it relies on the index being
    // empty. With id, ID, class it keeps id and class.
    if (n <= linear_search_limit && n <= limit) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view name = view(attributes_[i].name);
            bool repeated = false;
            for (std::size_t j = 0; j < kept && !repeated; ++j)
                repeated = equals_ignore_case(view(attributes_[j].name), name);
            if (!repeated) attributes_[kept++] = attributes_[i];
        }
        attributes_.resize(kept);
        return;
    }
    // The list is refilled through add_read_attribute, whose lookup needs attributes_ and index_
    // to start out empty together. Repeated names do not count towards the limit: a, A, b, c with
    // limit 2 keeps a and b.
    std::vector<Record> read = std::move(attributes_);
    attributes_.clear();
    attributes_.reserve(std::min(read.size(), limit));
    index_.clear();
    for (const Record& record : read) {
        if (attributes_.size() >= limit) break;
        add_read_attribute(record);
    }
}

bool HtmlTag::has_attribute(std::string_view name) const { return find(name) >= 0; }

std::string HtmlTag::attribute(std::string_view name) const {
    const long position = find(name);
    if (position < 0) return std::string();
    const Record& record = attributes_[static_cast<std::size_t>(position)];
    return record.has_value ? std::string(view(record.value)) : std::string(no_value);
}

HtmlAttribute HtmlTag::attribute_at(std::size_t index) const {
    // An index out of range throws std::out_of_range.
    const Record& record = attributes_.at(index);
    HtmlAttribute attribute;
    attribute.name = view(record.name);
    attribute.value = record.has_value ? view(record.value) : no_value;
    attribute.trailing_whitespace = view(record.space);
    attribute.quote = record.quote;
    attribute.has_value = record.has_value;
    return attribute;
}

void HtmlTag::set_attribute(std::string_view name, std::string_view value, char quote,
                            std::string_view trailing_whitespace) {
    if (name.empty()) return;
    const bool bare = value == no_value;
    const long position = find(name);
    if (position >= 0) {
        Record& record = attributes_[static_cast<std::size_t>(position)];
        // Setting what is already there returns before changed(), so the page's own bytes are
        // still written. For a bare name the quote is not compared.
        if (bare ? !record.has_value : (record.has_value && record.quote == quote && view(record.value) == value))
            return;
        // The old value's bytes stay in bytes_ unused. The record reference remains valid, as
        // append grows bytes_ and not attributes_.
        record.value = bare ? Span{} : append(value);
        record.quote = quote;
        record.has_value = !bare;
        changed();
        return;
    }
    Record record;
    record.name = append(name);
    if (!bare) record.value = append(value);
    record.space = append(trailing_whitespace);
    record.quote = quote;
    record.has_value = !bare;
    attributes_.push_back(record);
    index_insert(attributes_.size() - 1);
    changed();
}

void HtmlTag::remove_attribute(std::string_view name) {
    const long position = find(name);
    if (position < 0) return;
    attributes_.erase(attributes_.begin() + position);
    // Erasing shifts the positions of later attributes, and freeing one slot could cut a probe
    // chain, so the whole index is made anew.
    rebuild_index();
    changed();
}

bool HtmlTag::stored_text(std::string_view& out) const {
    if (!original_) return false;
    // The cut leaves out bytes appended later: a tag read as "<BR>" may hold "<BR>br", of which
    // the first four are its text.
    out = std::string_view(bytes_).substr(0, original_size_);
    return true;
}

void HtmlTag::write_value(std::string& out, const Record& record) const {
    const std::string_view value = view(record.value);
    char quote = record.quote;
    if (quote == 0 && needs_quotes(value)) quote = '"';
    if (quote == 0) {
        out += value;
        return;
    }
    const char other = quote == '"' ? '\'' : '"';
    // Switching quotes avoids escaping when the value has just one kind: say "hi" is written in
    // single quotes. With both kinds present the chosen quote stays and is escaped. An ampersand
    // is copied as it is, because values are kept undecoded.
    if (value.find(quote) != std::string_view::npos && value.find(other) == std::string_view::npos) quote = other;
    out += quote;
    for (char c : value) {
        if (c != quote)
            out += c;
        else
            out += quote == '"' ? "&quot;" : "&#39;";
    }
    out += quote;
}

std::string HtmlTag::to_string() const {
    if (original_) return bytes_.substr(0, original_size_);
    std::string out;
    out.reserve(bytes_.size() + 3 * attributes_.size() + 8);
    out += '<';
    if (form_ == end_form) out += '/';
    out += view(name_);
    if (space_after_name_.length != 0)
        out += view(space_after_name_);
    else if (!attributes_.empty())
        out += ' ';
    // A slash right after an unquoted value would be read as part of it.
    bool after_unquoted_value = false;
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        const Record& record = attributes_[i];
        out += view(record.name);
        after_unquoted_value = false;
        if (record.has_value) {
            out += '=';
            const std::size_t before = out.size();
            write_value(out, record);
            // The output is inspected because write_value may add quotes that the record lacks. A
            // leading quote character does mean a quoted value, since needs_quotes does not let
            // one through bare.
            after_unquoted_value = out.size() == before || (out[before] != '"' && out[before] != '\'');
        }
        if (record.space.length != 0) {
            out += view(record.space);
            after_unquoted_value = false;
        } else if (i + 1 < attributes_.size()) {
            out += ' ';
        }
    }
    // A self-closed p with the unquoted attribute a=1 ends as "<p a=1 />"; had it been quoted, the
    // slash would follow directly.
    if (form_ == self_closed_form && !no_slash_) {
        if (after_unquoted_value) out += ' ';
        out += '/';
    }
    out += '>';
    return out;
}

}  // namespace kelp
