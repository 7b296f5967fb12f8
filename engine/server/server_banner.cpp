/*
 * Turns a loaded configuration into labelled text lines and writes them to the debug log in list
 * order. Building is kept apart from logging, so the lines can be had without writing any; neither
 * step changes the configuration.
 */
#include "engine/server/server_banner.h"

#include "engine/config/configuration.h"
#include "engine/program/product.h"
#include "foundation/log/log.h"

namespace kelp {

namespace {

const char* enabled_text(bool on) { return on ? "enabled" : "disabled"; }

}  // namespace

// The two addresses differ when the server listens on every local address: the first line shows
// the configured host, the second the machine's own address, which the caller has worked out.
std::vector<std::string> server_banner(const Configuration& configuration,
                                       const std::string& self_address,
                                       const std::string& current_directory) {
    const Configuration& c = configuration;
    // The std::string around a label is needed where enabled_text follows, since two char pointers
    // cannot be added.
    return {
        std::string("Version: ") + kProductVersion,
        "Listening for requests on: " + c.listen_address().to_string(),
        "Redirect-to-self address: " + self_address,
        std::string("Filtering: ") + enabled_text(c.filtering()),
        std::string("Forwarding: ") + enabled_text(c.forwarding()),
        "Tunneling ports: " + c.tunnel_ports().text(),
        "Tunnel timeout: " + std::to_string(c.tunnel_timeout()) + " sec",
        "Current directory: " + current_directory,
        "Config file: " + c.configuration_path(),
        "Filters config file: " + c.filter_file(),
        "Proxy config file: " + c.proxy_file(),
        "Whitelist file: " + c.whitelist_file(),
        "Log directory: " + c.log_dir(),
        "Data directory: " + c.data_dir(),
        "HTTP root directory: " + c.http_root_dir(),
        "Report template directory: " + c.report_dir(),
        "Login cache timeout: " + std::to_string(c.login_cache_timeout()) + " sec",
    };
}

void log_server_banner(const Configuration& configuration, const std::string& self_address,
                       const std::string& current_directory) {
    // The returned vector lives until the loop ends, so the references stay valid.
    for (const std::string& line : server_banner(configuration, self_address, current_directory))
        log_debug(line);
}

}  // namespace kelp
