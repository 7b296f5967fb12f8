// The keys of the main configuration file "kelp.cfg" with their defaults and ranges.
#pragma once

#include <string_view>

namespace kelp {

inline constexpr std::string_view kMainConfigurationFileName = "kelp.cfg";

// An integer setting, clamped to its range.
struct IntegerKey {
    std::string_view name;
    int default_value;
    int minimum;
    int maximum;

    // The value of text (decimal, hexadecimal or octal; an empty text keeps previous),
    // clamped to the range.
    int read(std::string_view text, int previous) const;
};

inline constexpr IntegerKey kTunnelTimeoutKey{"tunnel_timeout", 180, 5, 18000};
inline constexpr IntegerKey kClientTimeoutKey{"client_timeout", 10, 5, 300};
inline constexpr IntegerKey kServerTimeoutKey{"server_timeout", 30, 5, 120};
inline constexpr IntegerKey kMaxThreadsKey{"max_threads", 25, 5, 100};
inline constexpr IntegerKey kLoginCacheTimeoutKey{"login_cache_timeout", 3600, 0, 43200};

struct BooleanKey {
    std::string_view name;
    bool default_value;
};

inline constexpr BooleanKey kAnonymizeKey{"anonymize", false};
inline constexpr BooleanKey kAcceptCompressedKey{"accept_compressed", true};
inline constexpr BooleanKey kLogKey{"log", true};
inline constexpr BooleanKey kHttpLogKey{"http_log", false};
inline constexpr BooleanKey kCrunchLogKey{"crunch_log", false};

// A directory or a file setting and the name it has by default: a directory below the
// program's directory ("" for that directory itself), a file in the configuration
// directory.
struct PathKey {
    std::string_view name;
    std::string_view default_name;
};

inline constexpr PathKey kLogDirKey{"log_dir", "logs"};
inline constexpr PathKey kDataDirKey{"data_dir", "data"};
inline constexpr PathKey kConfigDirKey{"config_dir", ""};
inline constexpr PathKey kReportDirKey{"report_dir", "templates"};
inline constexpr PathKey kHttpRootDirKey{"http_root_dir", "httproot"};

inline constexpr PathKey kFilterFileKey{"filter_file", "filters.cfg"};
inline constexpr PathKey kProxyFileKey{"proxy_file", "proxies.cfg"};
inline constexpr PathKey kWhitelistFileKey{"whitelist_file", "whitelist.cfg"};
inline constexpr PathKey kCategoryFileKey{"category_file", "categories.cfg"};

// Keys read by rules of their own.
inline constexpr std::string_view kBindToKey = "bind_to";
inline constexpr std::string_view kPseudoDomainKey = "pseudo_domain";
inline constexpr std::string_view kClientIpAllowKey = "client_ip_allow";
inline constexpr std::string_view kClientIpDenyKey = "client_ip_deny";
inline constexpr std::string_view kAdminIpAllowKey = "admin_ip_allow";
inline constexpr std::string_view kAdminIpDenyKey = "admin_ip_deny";
inline constexpr std::string_view kUserKey = "user";
inline constexpr std::string_view kTunnelPortsKey = "tunnel_ports";
inline constexpr std::string_view kTunnelPortKey = "tunnel_port";

// The listening address when "bind_to" gives none: every local address, port 8080.
inline constexpr std::string_view kEveryLocalAddress = "*";
// The dotted form of every local address, which "bind_to" may give in its place.
inline constexpr std::string_view kAnyIpv4Address = "0.0.0.0";
inline constexpr int kDefaultListenPort = 8080;

// Files in the data directory named after the caches they hold.
inline constexpr std::string_view kBlockCacheFileName = "blockcache";
inline constexpr std::string_view kCategoryCacheFileName = "categorycache";

}  // namespace kelp
