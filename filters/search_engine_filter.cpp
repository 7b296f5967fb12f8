#include "filters/search_engine_filter.h"

namespace kelp {

std::unique_ptr<Filter> SearchEngineFilter::create() { return std::make_unique<SearchEngineFilter>(); }

std::unique_ptr<Filter> SearchEngineFilter::clone() const {
    return std::make_unique<SearchEngineFilter>(*this);
}

const FilterRegistrar SearchEngineFilter::register_class(SearchEngineFilter::kTypeName,
                                                         SearchEngineFilter::create);

}  // namespace kelp
