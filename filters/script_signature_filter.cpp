#include "filters/script_signature_filter.h"

namespace kelp {

std::unique_ptr<Filter> ScriptSignatureFilter::create() { return std::make_unique<ScriptSignatureFilter>(); }

std::unique_ptr<Filter> ScriptSignatureFilter::clone() const {
    return std::make_unique<ScriptSignatureFilter>(*this);
}

const FilterRegistrar ScriptSignatureFilter::register_class(ScriptSignatureFilter::kTypeName,
                                                            ScriptSignatureFilter::create);

}  // namespace kelp
