#include "filters/form_filler.h"

namespace kelp {

std::unique_ptr<Filter> FormFillerFilter::create() { return std::make_unique<FormFillerFilter>(); }

std::unique_ptr<Filter> FormFillerFilter::clone() const { return std::make_unique<FormFillerFilter>(*this); }

const FilterRegistrar FormFillerFilter::register_class(FormFillerFilter::kTypeName, FormFillerFilter::create);

}  // namespace kelp
