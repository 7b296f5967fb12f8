/*
 * Builds the shared objects in one constructor and hands them out through process_objects().
 * Construction follows the order of the member declarations in the header, not that of the
 * initialiser list, so a change of order has to be made there.
 */
#include "engine/server/process_objects.h"

#include "engine/ftp/ftp_connection_pool.h"
#include "engine/ftp/http_to_ftp_gateway.h"
#include "engine/traffic/traffic_logger.h"
#include "engine/upstream/connection_pool.h"
#include "filtering/blocks/dynamic_block_list.h"
#include "filtering/categories/category_cache.h"
#include "filtering/forms/form_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/core/crunch_log.h"
#include "filtering/manager/filter_chain_factory.h"
#include "filtering/manager/filter_manager.h"
#include "filtering/scope/scope.h"
#include "filtering/scope/whitelist.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"
#include "foundation/platform/small_block_pool.h"

namespace kelp {

// The lambdas call accessors only to have their objects built here; the results are dropped.
// filter_manager_ is declared before chains, so the manager exists by the time the chain factory
// is given it.
ProcessObjects::ProcessObjects()
    : http_pool_([] { http_connection_pool(); }),
      ftp_pool_([] { ftp_connection_pool(); }),
      ftp_gateway(std::make_unique<HttpToFtpGateway>()),
      access_control(std::make_unique<AccessControl>()),
      whitelist_([] { kelp::whitelist(); }),
      whitelist(std::make_unique<ProcessWhitelist>()),
      traffic_sink_([] { traffic_logger(); }),
      block_pool_([] {
#if KELP_SMALL_BLOCK_POOL
          // With KELP_SMALL_BLOCK_POOL at 0 or undefined this step does nothing, though
          // block_pool_ keeps its place before log_.
          process_block_pool().init();
#endif
      }),
      log_([] { log_proxy(); }),
      resolver_lock_([] { resolver_lock(); }),
      scope_lock_([] { scope_lock(); }),
      block_list_([] { DynamicBlockList::instance(); }),
      category_database_([] { category_database(); }),
      header_trace(std::make_unique<HttpLog>()),
      crunch_log_([] { crunch_log(); }),
      category_cache_([] { category_cache(); }),
      form_cache_([] { form_cache(); }),
      filter_manager_([] { FilterManager::instance(); }),
      chains(std::make_unique<FilterChainFactory>(FilterManager::instance())),
      forwarding(std::make_unique<Forwarding>()),
      admin_dispatcher(std::make_unique<AdminDispatcher>()) {}

ProcessObjects::~ProcessObjects() = default;

ProcessObjects& process_objects() {
    // Built on the first call, even when another static initialiser makes it before
    // built_before_main does. Nothing the constructor runs may call process_objects(), as
    // re-entering this initialisation is undefined.
    static ProcessObjects objects;
    return objects;
}

namespace {

// Builds the objects during static initialisation, before main.
[[maybe_unused]] const bool built_before_main = (process_objects(), true);

}  // namespace

}  // namespace kelp
