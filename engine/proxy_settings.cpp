/*
 * Creates the shared settings on the first call, then returns the same object.
 */
#include "engine/proxy_settings.h"

namespace kelp {

ProxySettings& proxy_settings() {
    static ProxySettings settings;
    return settings;
}

}  // namespace kelp
