// One header of an HTTP message: its name as first given, the lower-case key that
// look-ups compare, and one value per header line of that name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

class HeaderField {
public:
    HeaderField(std::string_view name, std::string key) : key_(std::move(key)), name_(name) {}

    const std::string& key() const { return key_; }
    // The name as written out: the case of the call that created the field.
    const std::string& name() const { return name_; }
    const std::vector<std::string>& values() const { return values_; }
    std::size_t count() const { return values_.size(); }
    // A copy of the value at index (counted from 0); empty past the last one.
    std::string value(std::size_t index) const {
        return index < values_.size() ? values_[index] : std::string();
    }

private:
    friend class HttpMessage;

    std::string key_;
    std::string name_;
    std::vector<std::string> values_;
    // The next field in the same hash bucket.
    HeaderField* next_ = nullptr;
};

// Text that may stand in a head line: no CR, LF or NUL, which would end the line
// early or cut it for a peer.
bool is_head_text(std::string_view text);

// A token of RFC 9110: one or more letters, digits or any of !#$%&'*+-.^_`|~. Header
// names and connection options are tokens.
bool is_token(std::string_view text);

}  // namespace kelp
