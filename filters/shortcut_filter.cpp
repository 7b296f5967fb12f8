#include "filters/shortcut_filter.h"

namespace kelp {

std::unique_ptr<Filter> ShortcutFilter::create() { return std::make_unique<ShortcutFilter>(); }

std::unique_ptr<Filter> ShortcutFilter::clone() const { return std::make_unique<ShortcutFilter>(*this); }

const FilterRegistrar ShortcutFilter::register_class(ShortcutFilter::kTypeName, ShortcutFilter::create);

}  // namespace kelp
