// A process-wide service behind an interface that another part installs later: until
// then callers get a default object, which is never destroyed, so that code running
// while the process exits still finds one.
#pragma once

#include <atomic>

namespace kelp {

template <typename Interface, typename Default>
class InstalledService {
public:
    static Interface& get() {
        Interface* installed = slot().load(std::memory_order_acquire);
        return installed ? *installed : fallback();
    }
    // Installs the service (not owned); null puts the default back.
    static void install(Interface* service) { slot().store(service, std::memory_order_release); }

private:
    static std::atomic<Interface*>& slot() {
        static std::atomic<Interface*> installed{nullptr};
        return installed;
    }
    static Interface& fallback() {
        static Interface* const made = new Default;
        return *made;
    }
};

}  // namespace kelp
