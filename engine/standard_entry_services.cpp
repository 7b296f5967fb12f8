#include "engine/entry_services.h"
#include "engine/file_log_opener.h"
#include "engine/server_launcher.h"
#include "engine/service_control.h"

namespace kelp {

EntryServices standard_entry_services() {
    EntryServices services;
    // The filter types are not built yet, so there is nothing to register.
    services.register_filter_classes = nullptr;
    services.service_control = std::make_unique<RegistryServiceControl>();
    services.server_launcher = std::make_unique<RunnerServerLauncher>();
    services.open_file_log = open_process_file_log;
    return services;
}

}  // namespace kelp
