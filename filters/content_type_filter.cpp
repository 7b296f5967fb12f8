#include "filters/content_type_filter.h"

namespace kelp {

std::unique_ptr<Filter> ContentTypeFilter::create() { return std::make_unique<ContentTypeFilter>(); }

std::unique_ptr<Filter> ContentTypeFilter::clone() const {
    return std::make_unique<ContentTypeFilter>(*this);
}

const FilterRegistrar ContentTypeFilter::register_class(ContentTypeFilter::kTypeName,
                                                        ContentTypeFilter::create);

}  // namespace kelp
