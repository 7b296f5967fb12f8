/*
 * Keeps the settings of the main file and the switches file. Tables pair keys with the members
 * they fill, and set_defaults and set both walk them; keys with a syntax of their own are handled
 * at the end of set. load reads both texts, returns to the defaults and then passes the lines
 * through set and set_switch. Relative directories resolve against the program directory and
 * relative files against config_dir_, so directories must be settled before files. The recorded
 * stamps let the watcher tell outside changes from the program's own writes.
 */
#include "engine/config/configuration.h"

#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/files/settings_lines.h"
#include "foundation/log/log.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// A directory text that ends with a separator, so that names can be appended to it.
std::string with_trailing_separator(std::string directory) {
    // An empty text stays empty, since adding the separator would turn it into the root directory.
    if (!directory.empty() && !is_path_separator(directory.back())) directory += '/';
    return directory;
}

// A port that a listening socket can be bound to.
bool is_listen_port(int port) { return port >= 1 && port <= 65535; }

}  // namespace

// Each row joins a key to a pointer to member. A new integer setting needs its row here; without
// one, set_defaults would not give it its default and set would report its key as unknown.
const Configuration::IntegerSetting Configuration::kIntegers[] = {
    {&kTunnelTimeoutKey, &Configuration::tunnel_timeout_},
    {&kClientTimeoutKey, &Configuration::client_timeout_},
    {&kServerTimeoutKey, &Configuration::server_timeout_},
    {&kMaxThreadsKey, &Configuration::max_threads_},
    {&kLoginCacheTimeoutKey, &Configuration::login_cache_timeout_},
};

const Configuration::BooleanSetting Configuration::kBooleans[] = {
    {&kAnonymizeKey, &Configuration::anonymize_},
    {&kAcceptCompressedKey, &Configuration::accept_compressed_},
    {&kLogKey, &Configuration::log_},
    {&kHttpLogKey, &Configuration::http_log_},
    {&kCrunchLogKey, &Configuration::crunch_log_},
};

const Configuration::PathSetting Configuration::kDirectories[] = {
    {&kLogDirKey, &Configuration::log_dir_},
    {&kDataDirKey, &Configuration::data_dir_},
    {&kConfigDirKey, &Configuration::config_dir_},
    {&kReportDirKey, &Configuration::report_dir_},
    {&kHttpRootDirKey, &Configuration::http_root_dir_},
};

const Configuration::PathSetting Configuration::kFiles[] = {
    {&kFilterFileKey, &Configuration::filter_file_},
    {&kProxyFileKey, &Configuration::proxy_file_},
    {&kWhitelistFileKey, &Configuration::whitelist_file_},
    {&kCategoryFileKey, &Configuration::category_file_},
};

Configuration::Configuration(ServerControl* server_control, std::string program_directory)
    : server_control_(server_control),
      program_directory_(with_trailing_separator(std::move(program_directory))) {
    // The default directories are built from program_directory_, which the initializers above have
    // already set.
    set_defaults();
}

void Configuration::set_defaults() {
    toggles_ = Toggles();
    for (const auto& s : kIntegers) this->*s.value = s.key->default_value;
    for (const auto& s : kBooleans) this->*s.value = s.key->default_value;
    // The directories first: the default files lie in the default config_dir.
    for (const auto& s : kDirectories) this->*s.value = directory_path(std::string(s.key->default_name));
    for (const auto& s : kFiles) this->*s.value = file_path(std::string(s.key->default_name));
    set_bind_to("");
    pseudo_domain_.clear();
    tunnel_ports_.clear();
    client_list_.clear();
    admin_list_.clear();
    // set appends one entry for each user line, so without this a reload would keep the users of
    // the previous load.
    users_.clear();
    make_cache_paths();
}

bool Configuration::load(const std::string& path) {
    // Both files are read whole before anything changes, so that a file that cannot be
    // taken leaves the settings as they were.
    const std::string toggle_path = join_path(directory_of(path), kToggleFileName);
    std::string main_text;
    std::string toggle_text;
    std::string why;
    for (const auto& [file, text] : {std::pair{&path, &main_text}, std::pair{&toggle_path, &toggle_text}}) {
        if (read_settings_text(*file, kMaxFileSize, *text, why) == SettingsText::refused) {
            load_error_ = "Cannot read configuration file " + *file + ": " + why;
            return false;
        }
    }
    // From here on the load succeeds: lines with unknown keys are logged by set, but its result is
    // not looked at.
    load_error_.clear();
    set_defaults();
    configuration_path_ = path;
    toggle_path_ = toggle_path;

    log_debug("Loading main configuration from " + path);
    MemoryStream main_file(std::move(main_text));
    read_settings_lines(main_file, [this](const std::string& key, const std::string& value) { set(key, value); });

    log_debug("Loading modifiable configuration from " + toggle_path_);
    MemoryStream toggle_file(std::move(toggle_text));
    // Read after the main file, so a switch given in both takes its value from here. The lines go
    // to set_switch and not to set, so this file cannot change any other setting.
    read_settings_lines(toggle_file,
                        [this](const std::string& key, const std::string& value) { set_switch(key, value); });

    // The main file may have changed data_dir_ since set_defaults derived these paths from it.
    make_cache_paths();
    return true;
}

bool Configuration::set_switch(const std::string& key, const std::string& value) {
    return toggles_.set(key, value);
}

bool Configuration::set(const std::string& key, const std::string& value) {
    // Switches are accepted in the main file too, and are tried before the tables.
    if (set_switch(key, value)) return true;
    for (const auto& s : kIntegers) {
        if (key == s.key->name) {
            this->*s.value = s.key->read(value, this->*s.value);
            return true;
        }
    }
    for (const auto& s : kBooleans) {
        if (key == s.key->name) {
            this->*s.value = parse_bool(value, this->*s.value);
            return true;
        }
    }
    for (const auto& s : kDirectories) {
        if (key == s.key->name) {
            // An empty value keeps the present directory, and the key still counts as known.
            if (!value.empty()) this->*s.value = directory_path(value);
            return true;
        }
    }
    for (const auto& s : kFiles) {
        if (key == s.key->name) {
            // Resolved against config_dir_ as it stands at this line. A config_dir line further
            // down the file does not move a path set here, nor does it move the default file
            // paths.
            if (!value.empty()) this->*s.value = file_path(value);
            return true;
        }
    }
    if (key == kBindToKey) {
        set_bind_to(value);
    } else if (key == kPseudoDomainKey) {
        pseudo_domain_ = to_lower(trim(value));
    } else if (key == kClientIpAllowKey || key == kClientIpDenyKey) {
        // One branch serves both keys: the comparison gives true for the allow key and false for
        // the deny key.
        client_list_.add_list(key == kClientIpAllowKey, value);
    } else if (key == kAdminIpAllowKey || key == kAdminIpDenyKey) {
        admin_list_.add_list(key == kAdminIpAllowKey, value);
    } else if (key == kUserKey) {
        if (!value.empty()) users_.push_back(value);
    } else if (key == kTunnelPortsKey || key == kTunnelPortKey) {
        tunnel_ports_.parse(value);
    } else {
        log_error("Unknown parameter: " + key);
        return false;
    }
    return true;
}

// Starts from the default address and replaces only the parts that are valid. "myhost:99999"
// therefore logs an error and listens on myhost at the default port, while ":3128" keeps every
// local address and changes the port.
void Configuration::set_bind_to(const std::string& value) {
    listen_address_ = HostPort(std::string(kEveryLocalAddress), kDefaultListenPort);
    if (value.empty()) return;

    // Port 0 would bind wherever the system likes; it means the default port.
    auto listen_port = [](int port) { return port == 0 ? kDefaultListenPort : port; };
    const std::size_t colon = value.find(':');
    if (colon != std::string::npos) {
        // An empty host listens on every local address, as it does without ':'.
        const std::string host = value.substr(0, colon);
        const int port = listen_port(parse_int(value.substr(colon + 1), 0));
        if (!host.empty()) listen_address_.host = host;
        if (is_listen_port(port)) {
            listen_address_.port = port;
        } else {
            log_error("Incorrect bind_to value: " + value);
        }
        return;
    }
    // A leading digit without a dot marks a bare port, so "3128" is a port while a dotted numeric
    // address falls through to the host case. value.front() needs the early return for an empty
    // value above.
    if (value.find('.') == std::string::npos && is_digit(value.front())) {
        const int port = parse_int(value, 0);
        // Writing the number back must give the same text, which rejects "080" and "80abc". "0"
        // passes and stands for the default port.
        if (format_int(port) == value && is_listen_port(listen_port(port))) {
            listen_address_.port = listen_port(port);
        } else {
            log_error("Incorrect bind_to value: " + value);
        }
        return;
    }
    listen_address_.host = value;
}

bool Configuration::save_toggles() {
    log_debug("Saving modifiable configuration to " + toggle_path_);
    const bool written = write_toggle_file(toggle_path_, toggles_);
    // Logged once until a write succeeds again, as the watcher retries at every tick.
    if (!written && !toggles_failure_logged_) log_error("Error writing to " + toggle_path_);
    toggles_failure_logged_ = !written;
    // Taken after the write and whatever its outcome, so that check_files compares with the file
    // as this call left it.
    record_file_time(WatchedFile::toggles);
    return written;
}

const std::string& Configuration::watched_path(WatchedFile file) const {
    switch (file) {
        case WatchedFile::configuration: return configuration_path_;
        case WatchedFile::toggles: return toggle_path_;
        case WatchedFile::filters: return filter_file_;
        case WatchedFile::whitelist: return whitelist_file_;
        case WatchedFile::categories: break;
    }
    // The last case leaves the switch to return here, so that the function returns a valid
    // reference for any value.
    return category_file_;
}

// The enum value is the array index. A new WatchedFile therefore needs kWatchedFileCount raised
// with it: a sixth value would have index 5, past the end of five stamps.
const FileStamp& Configuration::recorded_stamp(WatchedFile file) const {
    return recorded_stamps_[static_cast<std::size_t>(file)];
}

void Configuration::record_file_time(WatchedFile file) {
    recorded_stamps_[static_cast<std::size_t>(file)] = file_stamp(watched_path(file));
}

void Configuration::record_file_times() {
    for (std::size_t i = 0; i < kWatchedFileCount; ++i) record_file_time(static_cast<WatchedFile>(i));
}

// With the program directory "/opt/kelp/", "logs" becomes "/opt/kelp/logs/", while "/var/log" only
// gains its separator.
std::string Configuration::directory_path(const std::string& value) const {
    return with_trailing_separator(is_absolute_path(value) ? value : join_path(program_directory_, value));
}

std::string Configuration::file_path(const std::string& value) const {
    return is_absolute_path(value) ? value : join_path(config_dir_, value);
}

// Must run again whenever data_dir_ changes, as the two paths are stored and not computed on
// request.
void Configuration::make_cache_paths() {
    block_cache_path_ = join_path(data_dir_, kBlockCacheFileName);
    category_cache_path_ = join_path(data_dir_, kCategoryCacheFileName);
}

}  // namespace kelp
