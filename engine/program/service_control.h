// The entry's service manager client: the service registry.
#pragma once

#include "engine/program/entry_services.h"
#include "foundation/service/service_controller.h"

namespace kelp {

// Adapts a ServiceController to the ServiceControl interface, so that the entry depends on the
// interface alone. The controller is held by value and lives as long as this object.
class RegistryServiceControl : public ServiceControl {
public:
    RegistryServiceControl() = default;
    // Moves the given registry into the controller, for a caller that wants another one than the
    // controller's default.
    explicit RegistryServiceControl(ServiceRegistry registry) : controller_(std::move(registry)) {}

    bool stop(const std::string& name) override;
    bool uninstall(const std::string& name) override;
    bool install(const std::string& name, const std::string& program_path,
                 const std::vector<std::string>& arguments, const std::string& display_name,
                 bool auto_start) override;
    bool start(const std::string& name, const std::vector<std::string>& arguments) override;
    std::string error_text() const override;

private:
    ServiceController controller_;
};

}  // namespace kelp
