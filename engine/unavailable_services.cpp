/*
 * Gives the entry its bundle of services: standard_entry_services fills the struct with two
 * objects that refuse whatever is asked and with one working function, the opener of the process
 * file log. The refusing objects keep no state. Their calls ignore the arguments and return false,
 * and error_text gives one fixed text, whichever call came before it.
 */
#include "engine/unavailable_services.h"

#include "engine/file_log_opener.h"

namespace kelp {

bool UnavailableServiceControl::stop(const std::string&) { return false; }

bool UnavailableServiceControl::uninstall(const std::string&) { return false; }

bool UnavailableServiceControl::install(const std::string&, const std::string&,
                                        const std::vector<std::string>&, const std::string&,
                                        bool) {
    return false;
}

bool UnavailableServiceControl::start(const std::string&, const std::vector<std::string>&) {
    return false;
}

std::string UnavailableServiceControl::error_text() const {
    return "Service control is not available";
}

bool UnavailableServerLauncher::run(const ServerSettings&, bool) { return false; }

std::string UnavailableServerLauncher::error_text() const { return "Server is not available"; }

EntryServices standard_entry_services() {
    EntryServices services;
    // The filter types are not built yet, so there is nothing to register.
    services.register_filter_classes = nullptr;
    services.service_control = std::make_unique<UnavailableServiceControl>();
    // The struct owns both objects, so they live as long as it does.
    services.server_launcher = std::make_unique<UnavailableServerLauncher>();
    services.open_file_log = open_process_file_log;
    return services;
}

}  // namespace kelp
