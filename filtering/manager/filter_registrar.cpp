/*
 * Enters one filter type into the registry, reaching the manager through instance() so that the
 * first registration creates it.
 */
#include "filtering/manager/filter_registrar.h"

namespace kelp {

FilterRegistrar::FilterRegistrar(std::string_view type_name, CreateFilterFunction create) {
    FilterManager& manager = FilterManager::instance();
    ScopedLock hold(manager.lock());
    manager.add_type(type_name, create);
}

}  // namespace kelp
