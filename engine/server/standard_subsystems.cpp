/*
 * Forwards each step of a server cycle to the process-wide object that carries it out; the class
 * keeps no state of its own, so two instances would act on the same subsystems. A few steps do
 * more than forward: loading the proxy manager also wires it up and makes it the route choice, and
 * load_state empties the block list and the category cache after a configuration change. That
 * change is found by a checksum over the loaded filters, categories and whitelist, so these have
 * to be loaded, and both caches opened, before load_state is called.
 */
#include "engine/server/standard_subsystems.h"

#include "engine/access/admin_users.h"
#include "engine/access/login_cache.h"
#include "engine/config/configuration.h"
#include "engine/ftp/ftp_connection_pool.h"
#include "engine/server/process_objects.h"
#include "engine/server/state_file.h"
#include "engine/traffic/traffic_logger.h"
#include "engine/upstream/connection_pool.h"
#include "engine/upstream/proxy_manager.h"
#include "filtering/blocks/dynamic_block_list.h"
#include "filtering/categories/category_cache.h"
#include "filtering/forms/form_cache.h"
#include "filtering/categories/category_database.h"
#include "filtering/core/crunch_log.h"
#include "filtering/manager/filter_manager.h"
#include "filtering/scope/whitelist.h"
#include "foundation/files/files.h"
#include "foundation/log/log.h"
#include "foundation/platform/timer_service.h"

namespace kelp {

void StandardSubsystems::set_users(const std::vector<std::string>& users) { admin_users().assign(users); }
void StandardSubsystems::reset_login_cache(int timeout_seconds) { login_cache().reset(timeout_seconds); }

void StandardSubsystems::load_whitelist(const std::string& path) { whitelist().load(path); }
bool StandardSubsystems::whitelist_modified() { return whitelist().is_modified(); }
bool StandardSubsystems::save_whitelist(const std::string& path) { return whitelist().save(path); }

void StandardSubsystems::open_http_log(const std::string& path) {
    // The pointer is used unchecked, here and in close_http_log, so the process objects must hold
    // a trace before either is called.
    process_objects().header_trace->open(path);
}
void StandardSubsystems::close_http_log() { process_objects().header_trace->close(); }

void StandardSubsystems::open_crunch_log(const std::string& path) { crunch_log().open(path); }
void StandardSubsystems::close_crunch_log() { crunch_log().close(); }

void StandardSubsystems::init_traffic_logger(const std::string& data_dir) {
    traffic_logger().init(data_dir);
}
void StandardSubsystems::close_traffic_logger() { traffic_logger().close(); }

void StandardSubsystems::load_proxy_manager(const std::string& proxy_file, const std::string& state_path) {
    ProxyManager& manager = ProxyManager::instance();
    ProcessObjects& objects = process_objects();
    // The address of the switch is handed over, not its present value, so the process objects must
    // outlive the manager's use of it.
    manager.set_forwarding_switch(&objects.values.forwarding);
    manager.set_own_address(objects.listen_address, objects.own_addresses);
    {
        // One hold: the state-saving task must not write the fresh ranks of 20 in between.
        LockedRef<ProxyManager> hold = manager.locked();
        // The mappings go first: loading them gives the proxies fresh ranks, which the saved state
        // then replaces. The other way round the saved ranks would be lost.
        manager.load(proxy_file);
        manager.load_state(state_path);
    }
    // On the first cycle the manager becomes the route choice only after its mappings and ranks
    // are in. Later cycles set the same singleton again.
    set_route_choice(&manager);
}

void StandardSubsystems::load_filters(const std::string& filter_file) {
    FilterManager& manager = FilterManager::instance();
    manager.load(filter_file);
    // Once per process: the filters' schedules act while the server runs.
    manager.start_activity_checks(TimerService::instance());
}
bool StandardSubsystems::filters_modified() { return FilterManager::instance().is_modified(); }
bool StandardSubsystems::save_filters(const std::string& filter_file) {
    return FilterManager::instance().save(filter_file);
}

void StandardSubsystems::open_category_cache(const std::string& path) { category_cache().open(path); }
void StandardSubsystems::load_categories(const std::string& category_file) {
    category_database().load_file(category_file);
}
void StandardSubsystems::clear_category_cache() { category_cache().clear(); }
void StandardSubsystems::close_category_cache() { category_cache().close(); }

void StandardSubsystems::open_form_cache(const std::string& path) { form_cache().open(path); }
void StandardSubsystems::close_form_cache() { form_cache().close(); }

void StandardSubsystems::open_block_list(const std::string& path) { DynamicBlockList::instance().open(path); }
void StandardSubsystems::clear_block_list() { DynamicBlockList::instance().clear(); }
void StandardSubsystems::close_block_list() { DynamicBlockList::instance().close(); }

void StandardSubsystems::start_connection_pools() {
    http_connection_pool().start();
    ftp_connection_pool().start();
}

// The FTP pool first, then the HTTP pool, as the closing steps of a cycle take them.
void StandardSubsystems::clear_connection_pools() {
    ftp_connection_pool().clear();
    http_connection_pool().clear();
}

namespace {

// Serves both load_state and save_state, so that the stored and the compared value are built
// alike. Only the filtering switch comes from the argument; the rest is read from the process-wide
// objects as they stand at the call. Taken before those are loaded, the sum would not match the
// stored one and the caches would be reset for nothing.
std::uint32_t checksum_of(const Configuration& configuration) {
    return configuration_checksum(configuration.filtering(), FilterManager::instance().checksum(),
                                  category_database().file_checksum(), whitelist().checksum());
}

}  // namespace

void StandardSubsystems::load_state(const Configuration& configuration) {
    StateFile state(configuration.data_dir());
    // The load also stores the new checksum, so once that is written the change is not reported
    // again: the resets belong in this same call.
    if (!state.load(checksum_of(configuration))) return;
    // The block list and the category cache are open already: both are emptied in memory
    // too, or their old entries would be saved back.
    log_proxy().log(kLogInfo, "Reseting " + configuration.block_cache_path());
    clear_block_list();
    delete_file(configuration.block_cache_path());
    log_proxy().log(kLogInfo, "Reseting " + configuration.category_cache_path());
    clear_category_cache();
    delete_file(configuration.category_cache_path());
}

void StandardSubsystems::save_state(const Configuration& configuration) {
    // The checksum is taken anew rather than kept from load_state, so a switch turned during the
    // run does not look like a change at the next start: with list checksums adding up to 500, a
    // run that began with filtering on (501) and ended with it off stores 500. A failed write is
    // logged by StateFile itself.
    StateFile(configuration.data_dir()).save(checksum_of(configuration));
}

// The watcher is the configuration's own, so stop_watcher must be given the same object as
// start_watcher.
void StandardSubsystems::start_watcher(Configuration& configuration) { configuration.start_watcher(); }
void StandardSubsystems::stop_watcher(Configuration& configuration) { configuration.stop_watcher(); }

}  // namespace kelp
