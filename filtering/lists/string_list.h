// The signature list of the signature filters: short texts that advertising
// and tracking code leaves in pages. A page is searched for every signature at
// once; matches ignore ASCII case, begin at a word start (a signature whose
// first byte is not a word character may begin anywhere) and end at a word
// boundary.
//
// The list is a plain value: copies are cheap, because they share the search
// index, which is built once on the first search after a change.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

class StringMatcher;

class StringList {
public:
    StringList() = default;

    // Removes every entry.
    void clear();
    // Appends the text; texts shorter than 2 bytes are ignored.
    void add(std::string_view text);
    // Adds every line of the text (LF, CR or CR LF), trimmed: the value of the
    // settings key "string_list" and of the editor's text area. The list is not
    // emptied first.
    void add_lines(std::string_view text);

    // A copy of the entry's text; empty for an index out of range.
    std::string entry(std::size_t index) const;
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::string>& entries() const { return entries_; }

    // Every entry in the order added, each followed by CR LF.
    std::string to_text() const;

    // Searches the text for the first position at which an entry matches; at
    // that position the entry added last among those that match wins. On a hit
    // the entry's text as stored is written to found.
    bool find_in_text(std::string_view text, std::string& found) const;
    bool find_in_text(const char* text, std::size_t length, std::string& found) const {
        return find_in_text(std::string_view(text, length), found);
    }
    // The same test at position 0 only.
    bool find_at_start(std::string_view text, std::string& found) const;
    bool find_at_start(const char* text, std::size_t length, std::string& found) const {
        return find_at_start(std::string_view(text, length), found);
    }

private:
    // The search index of one set of entries, built on first use and shared by
    // every copy made while the entries stay the same.
    struct Index;

    const StringMatcher& matcher() const;
    // Drops the index after a change.
    void changed();

    std::vector<std::string> entries_;
    std::shared_ptr<Index> index_;
};

}  // namespace kelp
