#include "filters/image_filter.h"

namespace kelp {

std::unique_ptr<Filter> ImageFilter::create() { return std::make_unique<ImageFilter>(); }

std::unique_ptr<Filter> ImageFilter::clone() const { return std::make_unique<ImageFilter>(*this); }

const FilterRegistrar ImageFilter::register_class(ImageFilter::kTypeName, ImageFilter::create);

}  // namespace kelp
