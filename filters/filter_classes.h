// The filter types of the system, registered with the filter manager.
#pragma once

#include <array>
#include <string_view>

#include "filtering/manager/filter_manager.h"

namespace kelp {

struct FilterClass {
    std::string_view type_name;
    CreateFilterFunction create;
};

// The 19 types in the order of their registration.
extern const std::array<FilterClass, 19> filter_classes;

// Registers every type again, each under the manager's lock, so that the registry is whole
// even if a type's own registrar were not built. The program's entry calls it first.
void register_filter_classes();

}  // namespace kelp
