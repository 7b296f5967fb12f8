// The Blacklist: requests for listed sites are blocked or redirected.
// Until its behaviour is built it is a plain filter of its type name: it keeps its
// settings and acts on nothing.
#pragma once

#include <memory>
#include <string_view>

#include "filtering/core/plain_filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

class BlacklistFilter : public PlainFilter {
public:
    static constexpr std::string_view kTypeName = "Blacklist";

    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;

    static const FilterRegistrar register_class;
};

}  // namespace kelp
