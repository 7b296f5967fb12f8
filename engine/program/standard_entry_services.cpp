#include "engine/program/entry_services.h"
#include "engine/program/server_launcher.h"
#include "engine/program/service_control.h"
#include "engine/server/file_log_opener.h"

namespace kelp {

EntryServices standard_entry_services() {
    EntryServices services;
    // The filter types live in a library above the engine: main() puts their registration in.
    services.register_filter_classes = nullptr;
    services.service_control = std::make_unique<RegistryServiceControl>();
    services.server_launcher = std::make_unique<RunnerServerLauncher>();
    services.open_file_log = open_process_file_log;
    return services;
}

}  // namespace kelp
