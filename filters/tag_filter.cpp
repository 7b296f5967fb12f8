#include "filters/tag_filter.h"

namespace kelp {

std::unique_ptr<Filter> TagFilter::create() { return std::make_unique<TagFilter>(); }

std::unique_ptr<Filter> TagFilter::clone() const { return std::make_unique<TagFilter>(*this); }

const FilterRegistrar TagFilter::register_class(TagFilter::kTypeName, TagFilter::create);

}  // namespace kelp
