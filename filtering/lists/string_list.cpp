#include "filtering/lists/string_list.h"

#include <mutex>

#include "filtering/lists/string_matcher.h"
#include "foundation/text/strings.h"

namespace kelp {

struct StringList::Index {
    std::once_flag once;
    std::unique_ptr<StringMatcher> matcher;
};

void StringList::changed() { index_ = std::make_shared<Index>(); }

const StringMatcher& StringList::matcher() const {
    if (!index_) {
        static const StringMatcher empty{std::vector<std::string>()};
        return empty;
    }
    // Every copy that shares this index holds the same entries, so whichever
    // copy builds it first builds it for all.
    std::call_once(index_->once, [this] { index_->matcher = std::make_unique<StringMatcher>(entries_); });
    return *index_->matcher;
}

void StringList::clear() {
    entries_.clear();
    index_.reset();
}

void StringList::add(std::string_view text) {
    if (text.size() < 2) return;
    entries_.emplace_back(text);
    changed();
}

void StringList::add_lines(std::string_view text) {
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) add(trim(line));
}

std::string StringList::entry(std::size_t index) const {
    return index < entries_.size() ? entries_[index] : std::string();
}

std::string StringList::to_text() const {
    std::string out;
    for (const std::string& e : entries_) {
        out += e;
        out += "\r\n";
    }
    return out;
}

bool StringList::find_in_text(std::string_view text, std::string& found) const {
    // Every entry has 2 bytes or more: a shorter text (as the line breaks between tags)
    // holds none.
    if (entries_.empty() || text.size() < 2) return false;
    long index = matcher().find(text);
    if (index < 0) return false;
    found = entries_[static_cast<std::size_t>(index)];
    return true;
}

bool StringList::find_at_start(std::string_view text, std::string& found) const {
    if (entries_.empty() || text.size() < 2) return false;
    long index = matcher().find_at_start(text);
    if (index < 0) return false;
    found = entries_[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace kelp
