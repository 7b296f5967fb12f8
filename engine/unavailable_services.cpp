#include "engine/unavailable_services.h"

#include "engine/fatal_error.h"
#include "engine/server_launcher.h"
#include "engine/service_control.h"

namespace kelp {

void open_unavailable_file_log(const std::string&, std::size_t) {
    fatal_error("File log is not available");
}

EntryServices standard_entry_services() {
    EntryServices services;
    // The filter types are not built yet, so there is nothing to register.
    services.register_filter_classes = nullptr;
    services.service_control = std::make_unique<RegistryServiceControl>();
    services.server_launcher = std::make_unique<RunnerServerLauncher>(make_idle_server);
    services.open_file_log = open_unavailable_file_log;
    return services;
}

}  // namespace kelp
