#include "filters/script_filter.h"

namespace kelp {

std::unique_ptr<Filter> ScriptFilter::create() { return std::make_unique<ScriptFilter>(); }

std::unique_ptr<Filter> ScriptFilter::clone() const { return std::make_unique<ScriptFilter>(*this); }

const FilterRegistrar ScriptFilter::register_class(ScriptFilter::kTypeName, ScriptFilter::create);

}  // namespace kelp
