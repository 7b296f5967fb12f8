#include "filters/request_header_filter.h"

namespace kelp {

std::unique_ptr<Filter> RequestHeaderFilter::create() { return std::make_unique<RequestHeaderFilter>(); }

std::unique_ptr<Filter> RequestHeaderFilter::clone() const {
    return std::make_unique<RequestHeaderFilter>(*this);
}

const FilterRegistrar RequestHeaderFilter::register_class(RequestHeaderFilter::kTypeName,
                                                          RequestHeaderFilter::create);

}  // namespace kelp
