// Stand-ins for the parts of the system that the entry calls before they are built: each call
// fails with a plain "... not available" text, which the entry ends with through fatal_error.
#pragma once

#include "engine/entry_services.h"

namespace kelp {

// No service manager client yet: every service command fails.
class UnavailableServiceControl : public ServiceControl {
public:
    bool stop(const std::string& name) override;
    bool uninstall(const std::string& name) override;
    bool install(const std::string& name, const std::string& program_path,
                 const std::vector<std::string>& arguments, const std::string& display_name,
                 bool auto_start) override;
    bool start(const std::string& name, const std::vector<std::string>& arguments) override;
    std::string error_text() const override;
};

// No server yet: the run fails.
class UnavailableServerLauncher : public ServerLauncher {
public:
    bool run(const ServerSettings& settings, bool service_mode) override;
    std::string error_text() const override;
};

}  // namespace kelp
