// A service registry of the test's own: KELP_SERVICE_DIR names a fresh folder for as long
// as the object lives, so no test touches the machine's registry.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "support/scratch_directory.h"

namespace kelp::test {

class PrivateServiceRegistry {
public:
    PrivateServiceRegistry() : directory_(folder_.file("services")) {
        if (const char* previous = getenv("KELP_SERVICE_DIR")) previous_ = previous;
        setenv("KELP_SERVICE_DIR", directory_.c_str(), 1);
    }
    ~PrivateServiceRegistry() {
        if (previous_) setenv("KELP_SERVICE_DIR", previous_->c_str(), 1);
        else unsetenv("KELP_SERVICE_DIR");
    }
    PrivateServiceRegistry(const PrivateServiceRegistry&) = delete;
    PrivateServiceRegistry& operator=(const PrivateServiceRegistry&) = delete;

    // The registry directory (made by the first install).
    const std::string& directory() const { return directory_; }
    // A path in the fresh folder beside the registry.
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    ScratchDirectory folder_;
    std::string directory_;
    std::optional<std::string> previous_;
};

}  // namespace kelp::test
