#include "filters/cookie_filter.h"

namespace kelp {

CookieFilter::CookieFilter() { set_unique(true); }

std::unique_ptr<Filter> CookieFilter::create() { return std::make_unique<CookieFilter>(); }

std::unique_ptr<Filter> CookieFilter::clone() const { return std::make_unique<CookieFilter>(*this); }

const FilterRegistrar CookieFilter::register_class(CookieFilter::kTypeName, CookieFilter::create);

}  // namespace kelp
