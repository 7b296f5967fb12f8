// Every setting of the main configuration file "kelp.cfg" and of the switches file
// "toggle.cfg" beside it. The server owns one, loads it at the start of every cycle and
// applies it to the process-wide settings.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/config/configuration_keys.h"
#include "engine/config/ip_access_list.h"
#include "engine/config/port_set.h"
#include "engine/config/toggles.h"
#include "foundation/files/files.h"
#include "foundation/net/host_port.h"
#include "foundation/platform/thread.h"
#include "foundation/time/date_time.h"

namespace kelp {

class ServerControl;

// The files whose outside changes make the server reload, in the order they are compared.
enum class WatchedFile { configuration, toggles, filters, whitelist, categories };
inline constexpr std::size_t kWatchedFileCount = 5;

class Configuration {
public:
    // program_directory: the directory of the program file, against which relative
    // directory settings resolve. Starts with the defaults.
    Configuration(ServerControl* server_control, std::string program_directory);

    // Most bytes of the main file or of the switches file.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    // Sets the defaults, then reads the main file at path and the switches file
    // "toggle.cfg" in its directory. A file that cannot be opened reads as empty. A file
    // that is no regular file, is larger than kMaxFileSize or holds NUL bytes is not
    // read: then nothing changes, the answer is false and load_error says why.
    bool load(const std::string& path);
    // "Cannot read configuration file " + path + ": " + the reason, after a failed load.
    const std::string& load_error() const { return load_error_; }
    // One setting of the main file; false (logged at ERROR) for a key that names none.
    bool set(const std::string& key, const std::string& value);
    // "filtering" or "forwarding"; false for any other key.
    bool set_switch(const std::string& key, const std::string& value);
    // The listening address of a "bind_to" value: "host:port", "host" (port 8080), a
    // bare port (every local address), or empty (every local address, port 8080).
    void set_bind_to(const std::string& value);
    void set_defaults();

    // Writes the switches file (through a fresh file and a rename) and records its time,
    // so that the system's own write is not taken for an outside change. False, logged
    // at ERROR, when the file could not be written.
    bool save_toggles();

    // The stamps (modification time and size) of the watched files, stored for the
    // watcher.
    void record_file_times();
    void record_file_time(WatchedFile file);
    const std::string& watched_path(WatchedFile file) const;
    const FileStamp& recorded_stamp(WatchedFile file) const;

    ServerControl* server_control() const { return server_control_; }

    // The watcher task (engine/config/config_watcher.h): scheduled every 500 ms on the
    // timer service after the file stamps were recorded, replacing one scheduled before;
    // cancelled when the server cycle ends.
    void start_watcher();
    void stop_watcher();
    // The two halves of a watcher tick: writing back what the server changed, and comparing
    // the watched files with their stamps, which asks the server for a reload (true when it
    // did).
    void save_changes();
    bool check_files();

    const HostPort& listen_address() const { return listen_address_; }
    const std::string& pseudo_domain() const { return pseudo_domain_; }
    const Toggles& toggles() const { return toggles_; }
    void set_toggles(const Toggles& toggles) { toggles_ = toggles; }
    bool filtering() const { return toggles_.filtering; }
    bool forwarding() const { return toggles_.forwarding; }
    bool anonymize() const { return anonymize_; }
    const PortSet& tunnel_ports() const { return tunnel_ports_; }
    const IpAccessList& client_list() const { return client_list_; }
    const IpAccessList& admin_list() const { return admin_list_; }
    // The values of the "user" lines in file order, each "name[:password[:flags[:address]]]".
    const std::vector<std::string>& users() const { return users_; }

    int client_timeout() const { return client_timeout_; }
    int tunnel_timeout() const { return tunnel_timeout_; }
    int server_timeout() const { return server_timeout_; }
    int login_cache_timeout() const { return login_cache_timeout_; }
    int max_threads() const { return max_threads_; }
    bool accept_compressed() const { return accept_compressed_; }
    bool log_enabled() const { return log_; }
    bool http_log() const { return http_log_; }
    bool crunch_log() const { return crunch_log_; }

    // Directories end with a separator.
    const std::string& program_directory() const { return program_directory_; }
    const std::string& config_dir() const { return config_dir_; }
    const std::string& data_dir() const { return data_dir_; }
    const std::string& log_dir() const { return log_dir_; }
    const std::string& report_dir() const { return report_dir_; }
    const std::string& http_root_dir() const { return http_root_dir_; }

    const std::string& configuration_path() const { return configuration_path_; }
    const std::string& toggle_path() const { return toggle_path_; }
    const std::string& filter_file() const { return filter_file_; }
    const std::string& proxy_file() const { return proxy_file_; }
    const std::string& whitelist_file() const { return whitelist_file_; }
    const std::string& category_file() const { return category_file_; }
    const std::string& block_cache_path() const { return block_cache_path_; }
    const std::string& category_cache_path() const { return category_cache_path_; }

private:
    struct IntegerSetting {
        const IntegerKey* key;
        int Configuration::*value;
    };
    struct BooleanSetting {
        const BooleanKey* key;
        bool Configuration::*value;
    };
    struct PathSetting {
        const PathKey* key;
        std::string Configuration::*value;
    };
    static const IntegerSetting kIntegers[];
    static const BooleanSetting kBooleans[];
    static const PathSetting kDirectories[];
    static const PathSetting kFiles[];

    // A directory value against the program directory, a file value against config_dir,
    // each unless absolute.
    std::string directory_path(const std::string& value) const;
    std::string file_path(const std::string& value) const;
    void make_cache_paths();

    ServerControl* server_control_;
    HostPort listen_address_;
    std::string pseudo_domain_;
    Toggles toggles_;
    bool anonymize_ = false;
    PortSet tunnel_ports_;
    IpAccessList client_list_;
    IpAccessList admin_list_;
    std::vector<std::string> users_;
    int client_timeout_ = 0;
    int tunnel_timeout_ = 0;
    int server_timeout_ = 0;
    int login_cache_timeout_ = 0;
    int max_threads_ = 0;
    bool accept_compressed_ = false;
    bool log_ = false;
    bool http_log_ = false;
    bool crunch_log_ = false;
    std::string program_directory_;
    std::string config_dir_;
    std::string data_dir_;
    std::string log_dir_;
    std::string report_dir_;
    std::string http_root_dir_;
    std::string configuration_path_;
    std::string toggle_path_;
    std::string filter_file_;
    std::string proxy_file_;
    std::string whitelist_file_;
    std::string category_file_;
    std::string block_cache_path_;
    std::string category_cache_path_;
    std::string load_error_;
    std::array<FileStamp, kWatchedFileCount> recorded_stamps_{};
    // The scheduled watcher task, or null.
    Thread* watcher_ = nullptr;
    // The last write of the switches file failed; the next tick tries again.
    bool toggles_unsaved_ = false;
    // The failure of that write was logged.
    bool toggles_failure_logged_ = false;
};

}  // namespace kelp
