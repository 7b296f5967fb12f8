#include "filters/blacklist.h"

namespace kelp {

std::unique_ptr<Filter> BlacklistFilter::create() { return std::make_unique<BlacklistFilter>(); }

std::unique_ptr<Filter> BlacklistFilter::clone() const { return std::make_unique<BlacklistFilter>(*this); }

const FilterRegistrar BlacklistFilter::register_class(BlacklistFilter::kTypeName, BlacklistFilter::create);

}  // namespace kelp
