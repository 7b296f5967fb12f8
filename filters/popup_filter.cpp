#include "filters/popup_filter.h"

namespace kelp {

std::unique_ptr<Filter> PopupFilter::create() { return std::make_unique<PopupFilter>(); }

std::unique_ptr<Filter> PopupFilter::clone() const { return std::make_unique<PopupFilter>(*this); }

const FilterRegistrar PopupFilter::register_class(PopupFilter::kTypeName, PopupFilter::create);

}  // namespace kelp
