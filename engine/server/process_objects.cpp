#include "engine/server/process_objects.h"

#include "engine/ftp/ftp_connection_pool.h"
#include "engine/ftp/http_to_ftp_gateway.h"
#include "engine/traffic/traffic_sink.h"
#include "engine/upstream/connection_pool.h"
#include "filtering/core/crunch_log.h"
#include "filtering/scope/scope.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"
#include "foundation/platform/small_block_pool.h"

namespace kelp {

ProcessObjects::ProcessObjects()
    : http_pool_([] { http_connection_pool(); }),
      ftp_pool_([] { ftp_connection_pool(); }),
      ftp_gateway(std::make_unique<HttpToFtpGateway>()),
      access_control(std::make_unique<AccessControl>()),
      whitelist(std::make_unique<WhitelistLookup>()),
      traffic_sink_([] { traffic_sink(); }),
      block_pool_([] {
#if KELP_SMALL_BLOCK_POOL
          process_block_pool().init();
#endif
      }),
      log_([] { log_proxy(); }),
      resolver_lock_([] { resolver_lock(); }),
      scope_lock_([] { scope_lock(); }),
      header_trace(std::make_unique<HeaderTrace>()),
      crunch_log_([] { crunch_log(); }),
      chains(std::make_unique<ChainFactory>()),
      forwarding(std::make_unique<Forwarding>()),
      admin_dispatcher(std::make_unique<AdminDispatcher>()) {}

ProcessObjects::~ProcessObjects() = default;

ProcessObjects& process_objects() {
    static ProcessObjects objects;
    return objects;
}

namespace {

// Builds the objects during static initialisation, before main.
[[maybe_unused]] const bool built_before_main = (process_objects(), true);

}  // namespace

}  // namespace kelp
