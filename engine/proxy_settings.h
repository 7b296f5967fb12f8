// The process-wide settings of the proxy that every request handler reads. The server
// writes them from its configuration at the start of each cycle, while no request handler
// runs; only the two switches change while requests are served (the administration pages
// flip them), so they alone are atomic.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/ip_access_list.h"
#include "engine/port_set.h"
#include "foundation/host_port.h"
#include "foundation/ip_address.h"

namespace kelp {

struct ProxySettings {
    // The address the proxy listens on (host "*" for every local address).
    HostPort listen_address;
    // "host:port" with which the proxy builds absolute URLs of its own pages.
    std::string self_address;
    // "http://" + self address + "/folder.gif", the icon of FTP directory listings.
    std::string folder_icon_url;
    std::string http_root_dir;
    std::string pseudo_domain;
    // Every IPv4 address of this machine.
    std::vector<IpAddress> own_addresses;
    IpAccessList client_list;
    IpAccessList admin_list;
    PortSet tunnel_ports;
    bool anonymize = false;
    // Seconds.
    int client_timeout = 0;
    int tunnel_timeout = 0;
    int server_timeout = 0;
    bool accept_compressed = false;
    std::atomic<bool> filtering{true};
    std::atomic<bool> forwarding{true};
    std::string report_dir;
};

// The one set of the process, empty until the server's first cycle.
ProxySettings& proxy_settings();

}  // namespace kelp
