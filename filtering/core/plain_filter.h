// A filter of a type whose own behaviour is not built yet: it has the common settings and
// acts on nothing, and it keeps the lines of its type's own keys as they were read, so that
// a filters file naming it loads, is edited and saves back without losing them. The
// settings form shows those lines in a text area of their own ("type_settings").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filtering/core/filter.h"

namespace kelp {

class PlainFilter : public Filter {
public:
    void reset() override;
    std::string settings_form() const override;
    // The common keys; every other key is kept with its value, except the editor page's
    // own fields, which are no settings.
    bool set(std::string_view key, std::string_view value) override;
    bool write_settings(Stream& stream) const override;

    // The kept "key = value" pairs in the order read.
    const std::vector<std::pair<std::string, std::string>>& kept_settings() const { return kept_; }

private:
    std::vector<std::pair<std::string, std::string>> kept_;
};

}  // namespace kelp
