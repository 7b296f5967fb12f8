#include "filters/text_signature_filter.h"

namespace kelp {

std::unique_ptr<Filter> TextSignatureFilter::create() { return std::make_unique<TextSignatureFilter>(); }

std::unique_ptr<Filter> TextSignatureFilter::clone() const {
    return std::make_unique<TextSignatureFilter>(*this);
}

const FilterRegistrar TextSignatureFilter::register_class(TextSignatureFilter::kTypeName,
                                                          TextSignatureFilter::create);

}  // namespace kelp
