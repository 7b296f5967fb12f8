// The process-wide objects, built one after the other in a fixed order before main runs
// and destroyed in the reverse order at exit. None of them starts a thread or opens a
// file: they are empty shells that each server cycle fills, opens and closes again.
//
// Objects that live with the part that owns them (the log, the block pool, the locks of
// the resolver and of the scopes) are built at their place in the order by a call of their
// accessor. Each step that a request handler leaves to another part is a replaceable
// object here, with a default that lets the transaction pass.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_control.h"
#include "engine/access/whitelist_lookup.h"
#include "engine/config/configuration_keys.h"
#include "engine/config/ip_access_list.h"
#include "engine/config/port_set.h"
#include "engine/ftp/ftp_gateway.h"
#include "engine/handler/admin_dispatcher.h"
#include "engine/relay/forwarding.h"
#include "engine/traffic/http_log.h"
#include "filtering/chains/chain_factory.h"
#include "foundation/net/host_port.h"
#include "foundation/net/ip_address.h"

namespace kelp {

// Calls an accessor that builds an object living elsewhere, at this member's place in the
// order of construction.
struct BuiltElsewhere {
    template <typename Build>
    explicit BuiltElsewhere(Build build) {
        build();
    }
};

// The settings that the server applies from its configuration between cycles, while no
// request handler runs; only the switches change while handlers run.
struct ServerValues {
    // Seconds; 0 leaves the client connection without time-outs.
    int client_timeout = kClientTimeoutKey.default_value;
    // Idle seconds after which a tunnel ends.
    int tunnel_timeout = kTunnelTimeoutKey.default_value;
    bool anonymize = kAnonymizeKey.default_value;
    bool accept_compressed = kAcceptCompressedKey.default_value;
    // The filtering and forwarding switches.
    std::atomic<bool> filtering{true};
    std::atomic<bool> forwarding{true};
};

class ProcessObjects {
public:
    ProcessObjects();
    ~ProcessObjects();
    ProcessObjects(const ProcessObjects&) = delete;
    ProcessObjects& operator=(const ProcessObjects&) = delete;

    // The members in their order of construction. Those marked "elsewhere" are built by a
    // call of their accessor at that place; they outlive this object. Objects of parts
    // still to come take these places: the users and the login cache in the access check's
    // place; the built-in null objects after the category engine.
private:
    // Elsewhere: the pool of idle HTTP connections (engine/connection_pool.h).
    BuiltElsewhere http_pool_;

public:
    // The URL of the folder icon of gateway listings.
    std::string folder_icon_url;

private:
    // Elsewhere: the pool of logged-in FTP clients (engine/ftp/ftp_connection_pool.h).
    BuiltElsewhere ftp_pool_;

public:
    // The gateway of ftp URLs, over the FTP connection pool.
    std::unique_ptr<FtpGateway> ftp_gateway;
    // The listening address ("bind_to").
    HostPort listen_address;
    // "host:port" with which the proxy makes absolute URLs of its own pages.
    std::string redirect_to_self;
    std::string pseudo_domain;
    std::string http_root_dir;
    // The machine's own addresses, filled by the server at its start.
    std::vector<IpAddress> own_addresses;
    // The address lists of clients and of administrators; empty lists allow every address.
    IpAccessList client_list;
    IpAccessList admin_list;
    // The check of addresses, users and logins; admits everyone.
    std::unique_ptr<AccessControl> access_control;

private:
    // Elsewhere: the process's whitelist (filtering/scope/whitelist.h).
    BuiltElsewhere whitelist_;

public:
    // The question whether a URL is exempted from filtering; asks the process's whitelist.
    std::unique_ptr<WhitelistLookup> whitelist;
    // The ports open to CONNECT ("tunnel_ports"); empty opens none.
    PortSet tunnel_ports;
    // The main configuration file.
    std::string configuration_path;
    // The directory of the report templates.
    std::string report_dir;

private:
    // Elsewhere: the traffic logger (engine/traffic/traffic_logger.h), closed, installed as
    // the traffic sink; the small-block pool; the process-wide log, writing nowhere
    // until the server opens its file; the resolver's lock; the one lock of all scopes; the
    // category database (filtering/categories), installed as the scopes' category lookup.
    BuiltElsewhere traffic_sink_;
    BuiltElsewhere block_pool_;
    BuiltElsewhere log_;
    BuiltElsewhere resolver_lock_;
    BuiltElsewhere scope_lock_;
    // Elsewhere: the dynamic block list (filtering/blocks/dynamic_block_list.h), closed,
    // installed as the list that filters and the filtering stages reach.
    BuiltElsewhere block_list_;
    BuiltElsewhere category_database_;

public:
    // The HTTP header trace "http.log", closed (records nothing).
    std::unique_ptr<HttpLog> header_trace;

private:
    // Elsewhere: the filter-action log (filtering/crunch_log.h), closed; the category cache
    // (filtering/categories), closed; the form cache (filtering/forms), closed; the filter
    // manager (filtering/manager/filter_manager.h) with its registry, empty unless the filter
    // types registered themselves already.
    BuiltElsewhere crunch_log_;
    BuiltElsewhere category_cache_;
    BuiltElsewhere form_cache_;
    BuiltElsewhere filter_manager_;

public:
    // The configured values the handlers read.
    ServerValues values;

    // The handler's steps of other parts: the chains of filtered transactions (built from the
    // filter manager's list), the forwarding and relaying steps (no upstream side: 404) and
    // the administration dispatcher (files of the HTTP root directory only).
    std::unique_ptr<ChainFactory> chains;
    std::unique_ptr<Forwarding> forwarding;
    std::unique_ptr<AdminDispatcher> admin_dispatcher;
};

// The process's objects, built before main.
ProcessObjects& process_objects();

}  // namespace kelp
