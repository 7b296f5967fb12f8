// The subsystems of the server cycle as they stand: the HTTP header trace, the
// filter-action log, the traffic logger and the HTTP connection pool are opened and
// closed for real; every other operation is a stand-in that does nothing until its
// subsystem is built (a subsystem that does nothing loads nothing, saves nothing and is
// never modified).
#pragma once

#include "engine/server/server_subsystems.h"

namespace kelp {

class StandardSubsystems : public ServerSubsystems {
public:
    void set_users(const std::vector<std::string>& users) override;
    void reset_login_cache(int timeout_seconds) override;
    void load_whitelist(const std::string& path) override;
    void open_http_log(const std::string& path) override;
    void close_http_log() override;
    void open_crunch_log(const std::string& path) override;
    void close_crunch_log() override;
    void init_traffic_logger(const std::string& data_dir) override;
    void close_traffic_logger() override;
    void load_proxy_manager(const std::string& proxy_file, const std::string& state_path) override;
    void load_filters(const std::string& filter_file) override;
    bool filters_modified() override;
    bool save_filters(const std::string& filter_file) override;
    bool whitelist_modified() override;
    bool save_whitelist(const std::string& whitelist_file) override;
    void open_category_cache(const std::string& path) override;
    void load_categories(const std::string& category_file) override;
    void clear_category_cache() override;
    void close_category_cache() override;
    void open_form_cache(const std::string& path) override;
    void close_form_cache() override;
    void open_block_list(const std::string& path) override;
    void clear_block_list() override;
    void close_block_list() override;
    void start_connection_pools() override;
    void clear_connection_pools() override;
    void load_state(const Configuration& configuration) override;
    void save_state(const Configuration& configuration) override;
    void start_watcher(Configuration& configuration) override;
    void stop_watcher(Configuration& configuration) override;
};

}  // namespace kelp
