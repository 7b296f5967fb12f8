#include "filters/external_filter.h"

namespace kelp {

std::unique_ptr<Filter> ExternalFilter::create() { return std::make_unique<ExternalFilter>(); }

std::unique_ptr<Filter> ExternalFilter::clone() const { return std::make_unique<ExternalFilter>(*this); }

const FilterRegistrar ExternalFilter::register_class(ExternalFilter::kTypeName, ExternalFilter::create);

}  // namespace kelp
