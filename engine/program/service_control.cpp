/*
 * Carries out the entry's service operations by handing each to the ServiceController and
 * answering its result unchanged. No outcome is stored here, so error_text gives what the
 * controller reports when it is asked.
 */
#include "engine/program/service_control.h"

namespace kelp {

bool RegistryServiceControl::stop(const std::string& name) { return controller_.stop(name); }

bool RegistryServiceControl::uninstall(const std::string& name) {
    return controller_.uninstall(name);
}

bool RegistryServiceControl::install(const std::string& name, const std::string& program_path,
                                     const std::vector<std::string>& arguments,
                                     const std::string& display_name, bool auto_start) {
    return controller_.install(name, program_path, arguments, display_name, auto_start);
}

bool RegistryServiceControl::start(const std::string& name,
                                   const std::vector<std::string>& arguments) {
    // The controller takes the arguments by pointer; the vector stays the caller's.
    return controller_.start(name, &arguments);
}

std::string RegistryServiceControl::error_text() const { return controller_.error_text(); }

}  // namespace kelp
