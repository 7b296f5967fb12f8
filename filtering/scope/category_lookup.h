// Where scopes learn the content category of a host. The category database
// installs itself here once it exists; until then every host has no category,
// so category items of scopes include and exclude nothing.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class CategoryLookup {
public:
    virtual ~CategoryLookup() = default;
    // The category name of a host (given in lower case), or the empty text when
    // it has none. Called from many threads at once, never inside the scope lock.
    virtual std::string category_of_host(std::string_view host) = 0;
};

// Answers the empty text for every host.
class NoCategoryLookup : public CategoryLookup {
public:
    std::string category_of_host(std::string_view host) override;
};

// The process-wide lookup: the installed one, else a NoCategoryLookup.
CategoryLookup& category_lookup();

// Installs the lookup that category_lookup answers; null puts the default back.
// The caller keeps the lookup alive until it is replaced.
void set_category_lookup(CategoryLookup* lookup);

}  // namespace kelp
