// The ordered name/value pairs of a query string or a url-encoded form body.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

struct Parameter {
    std::string name;
    std::string value;

    bool operator==(const Parameter&) const = default;
};

class ParameterList {
public:
    using const_iterator = std::vector<Parameter>::const_iterator;

    // The first pair whose name equals `name` byte for byte, or nullptr.
    const Parameter* find(std::string_view name) const;
    // The value of that pair, or `fallback`.
    std::string get(std::string_view name, std::string_view fallback = {}) const;
    // Replaces the value of the first pair named `name`, or appends the pair.
    void set(std::string_view name, std::string_view value);
    // Removes the pairs whose value is empty, keeping the order of the others.
    void remove_empty();
    void clear() { pairs_.clear(); }

    // Reads "name=value&name=value" (names and values percent-decoded); a
    // repeated name keeps its first place and takes the last value.
    void parse(std::string_view text);
    // The pairs form-encoded as "name=value", joined by '&'.
    std::string to_text() const;

    bool empty() const { return pairs_.empty(); }
    std::size_t size() const { return pairs_.size(); }
    const Parameter& operator[](std::size_t i) const { return pairs_[i]; }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }

    bool operator==(const ParameterList&) const = default;

private:
    std::vector<Parameter> pairs_;
};

// Applies the fields of a settings editor's form: each field goes to set by its lower-cased
// name, except a "raw_text" field, which is read as "key = value" lines: its "name" becomes
// the form's "new_name" (a rename for the caller to make), a key named ignored_raw_key is
// passed over, and the others go to set.
void apply_settings_form(ParameterList& form,
                         const std::function<void(const std::string& key, const std::string& value)>& set,
                         std::string_view ignored_raw_key = {});

}  // namespace kelp
