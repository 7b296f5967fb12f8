// The persistent subsystems that each server cycle opens, loads, saves and closes, as one
// seam: the server calls them in its fixed order and logs what it does around them, and
// each operation names the subsystem it reaches. The standard set wires the subsystems that
// exist; tests record the calls.
#pragma once

#include <string>
#include <vector>

namespace kelp {

class Configuration;

class ServerSubsystems {
public:
    virtual ~ServerSubsystems() = default;

    // Process-wide objects of access control and the whitelist, applied with the settings.
    // `users` are the configured "user" values in file order.
    virtual void set_users(const std::vector<std::string>& users) = 0;
    virtual void reset_login_cache(int timeout_seconds) = 0;
    virtual void load_whitelist(const std::string& path) = 0;

    // HTTP header trace.
    virtual void open_http_log(const std::string& path) = 0;
    virtual void close_http_log() = 0;
    // Filter-action log.
    virtual void open_crunch_log(const std::string& path) = 0;
    virtual void close_crunch_log() = 0;
    // Traffic logger.
    virtual void init_traffic_logger(const std::string& data_dir) = 0;
    virtual void close_traffic_logger() = 0;
    // Proxy manager: its mappings and then its saved ranks, under one hold of its lock.
    virtual void load_proxy_manager(const std::string& proxy_file, const std::string& state_path) = 0;
    // Filter manager.
    virtual void load_filters(const std::string& filter_file) = 0;
    virtual bool filters_modified() = 0;
    // False when the file could not be written: the list stays modified.
    virtual bool save_filters(const std::string& filter_file) = 0;
    virtual bool whitelist_modified() = 0;
    virtual bool save_whitelist(const std::string& whitelist_file) = 0;
    // Category cache and the category database.
    virtual void open_category_cache(const std::string& path) = 0;
    virtual void load_categories(const std::string& category_file) = 0;
    virtual void clear_category_cache() = 0;
    virtual void close_category_cache() = 0;
    // Form cache.
    virtual void open_form_cache(const std::string& path) = 0;
    virtual void close_form_cache() = 0;
    // Dynamic block list.
    virtual void open_block_list(const std::string& path) = 0;
    virtual void clear_block_list() = 0;
    virtual void close_block_list() = 0;
    // The HTTP and FTP connection pools: started (their sweep tasks scheduled), then
    // cleared of every idle connection (the FTP pool first).
    virtual void start_connection_pools() = 0;
    virtual void clear_connection_pools() = 0;
    // State file.
    virtual void load_state(const Configuration& configuration) = 0;
    virtual void save_state(const Configuration& configuration) = 0;
    // Configuration watcher.
    virtual void start_watcher(Configuration& configuration) = 0;
    virtual void stop_watcher(Configuration& configuration) = 0;
};

}  // namespace kelp
