#include "engine/server/standard_subsystems.h"

#include "engine/access/admin_users.h"
#include "engine/access/login_cache.h"
#include "engine/ftp/ftp_connection_pool.h"
#include "engine/server/process_objects.h"
#include "engine/upstream/connection_pool.h"
#include "engine/upstream/proxy_manager.h"
#include "filtering/core/crunch_log.h"

namespace kelp {

void StandardSubsystems::set_users(const std::vector<std::string>& users) { admin_users().assign(users); }
void StandardSubsystems::reset_login_cache(int timeout_seconds) { login_cache().reset(timeout_seconds); }

// Whitelist: not built yet.
void StandardSubsystems::load_whitelist(const std::string&) {}
bool StandardSubsystems::whitelist_modified() { return false; }
void StandardSubsystems::save_whitelist(const std::string&) {}

// HTTP header trace: not built yet.
void StandardSubsystems::open_http_log(const std::string&) {}
void StandardSubsystems::close_http_log() {}

void StandardSubsystems::open_crunch_log(const std::string& path) { crunch_log().open(path); }
void StandardSubsystems::close_crunch_log() { crunch_log().close(); }

// Traffic logger: not built yet.
void StandardSubsystems::init_traffic_logger(const std::string&) {}
void StandardSubsystems::close_traffic_logger() {}

void StandardSubsystems::load_proxy_manager(const std::string& proxy_file, const std::string& state_path) {
    ProxyManager& manager = ProxyManager::instance();
    ProcessObjects& objects = process_objects();
    manager.set_forwarding_switch(&objects.values.forwarding);
    manager.set_own_address(objects.listen_address, objects.own_addresses);
    {
        // One hold: the state-saving task must not write the fresh ranks of 20 in between.
        LockedRef<ProxyManager> hold = manager.locked();
        manager.load(proxy_file);
        manager.load_state(state_path);
    }
    set_route_choice(&manager);
}

// Filter manager: not built yet.
void StandardSubsystems::load_filters(const std::string&) {}
bool StandardSubsystems::filters_modified() { return false; }
void StandardSubsystems::save_filters(const std::string&) {}

// Category cache and categories: not built yet.
void StandardSubsystems::open_category_cache(const std::string&) {}
void StandardSubsystems::load_categories(const std::string&) {}
void StandardSubsystems::clear_category_cache() {}
void StandardSubsystems::close_category_cache() {}

// Form cache: not built yet.
void StandardSubsystems::open_form_cache(const std::string&) {}
void StandardSubsystems::close_form_cache() {}

// Dynamic block list: not built yet.
void StandardSubsystems::open_block_list(const std::string&) {}
void StandardSubsystems::clear_block_list() {}
void StandardSubsystems::close_block_list() {}

void StandardSubsystems::start_connection_pools() {
    http_connection_pool().start();
    ftp_connection_pool().start();
}

// The FTP pool first, then the HTTP pool, as the closing steps of a cycle take them.
void StandardSubsystems::clear_connection_pools() {
    ftp_connection_pool().clear();
    http_connection_pool().clear();
}

// State file: not built yet.
void StandardSubsystems::load_state(const Configuration&) {}
void StandardSubsystems::save_state(const Configuration&) {}

// Configuration watcher: not built yet.
void StandardSubsystems::start_watcher(Configuration&) {}
void StandardSubsystems::stop_watcher(Configuration&) {}

}  // namespace kelp
