#include "filters/content_filter.h"

namespace kelp {

std::unique_ptr<Filter> ContentFilter::create() { return std::make_unique<ContentFilter>(); }

std::unique_ptr<Filter> ContentFilter::clone() const { return std::make_unique<ContentFilter>(*this); }

const FilterRegistrar ContentFilter::register_class(ContentFilter::kTypeName, ContentFilter::create);

}  // namespace kelp
