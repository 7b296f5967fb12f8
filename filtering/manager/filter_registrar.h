// How a filter type makes itself known: each type's file holds one static registrar, built
// before main runs, that enters the type name and the create function into the filter
// manager's registry.
#pragma once

#include <string_view>

#include "filtering/manager/filter_manager.h"

namespace kelp {

class FilterRegistrar {
public:
    // Adds the type to FilterManager::instance under its lock.
    FilterRegistrar(std::string_view type_name, CreateFilterFunction create);
};

}  // namespace kelp
