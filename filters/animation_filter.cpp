#include "filters/animation_filter.h"

namespace kelp {

std::unique_ptr<Filter> AnimationFilter::create() { return std::make_unique<AnimationFilter>(); }

std::unique_ptr<Filter> AnimationFilter::clone() const { return std::make_unique<AnimationFilter>(*this); }

const FilterRegistrar AnimationFilter::register_class(AnimationFilter::kTypeName, AnimationFilter::create);

}  // namespace kelp
