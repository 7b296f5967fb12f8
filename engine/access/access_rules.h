// The decisions of the access check, apart from the request handler that answers them:
// the client's address against the administrators' and clients' lists, then the users'
// credentials, logins remembered by the login cache and users known by their address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/access/admin_users.h"
#include "engine/access/login_cache.h"
#include "engine/access/login_failures.h"
#include "engine/config/ip_access_list.h"
#include "foundation/net/ip_address.h"

namespace kelp {

// What the check knows of one request.
struct AccessRequest {
    // The client's dotted IPv4 address.
    std::string client_address;
    // The value of the credentials header ("Authorization" for the proxy's own pages,
    // else "Proxy-Authorization"); empty when there is none.
    std::string credentials;
};

enum class AccessVerdict {
    // The request may proceed.
    proceed,
    // 403: the address may not use the proxy, or may not administer it.
    forbidden,
    // 401 or 407: credentials are needed, or were wrong.
    challenge,
};

class AccessRules {
public:
    // The lists, addresses, users and logins are read where they live: the server
    // rewrites them between cycles.
    AccessRules(const IpAccessList& admin_list, const IpAccessList& client_list,
                const std::vector<IpAddress>& own_addresses, AdminUsers& users, LoginCache& logins);

    // Whether the address is an administrator's: the administrators' list decides when it
    // has entries; without entries only the loopback and the machine's own addresses are.
    bool is_admin_address(std::string_view address) const;

    // Whether the request passes the users at the level (kUserLevel or kAdminLevel).
    // user: the connection's user, replaced by the name the request is known by. An address
    // with too many failed logins of late is challenged without a password check.
    bool authenticate(const AccessRequest& request, int level, std::string& user);

    // The whole check, with its log lines: "Denied access to " + address for an address
    // that neither list allows, "Denied administrative access to " + address for an
    // administrative request from an address only the clients' list allows, and
    // "Login failed from " + address for wrong credentials (never the password; repeats are
    // counted), and once "Too many failed logins from " + address when it is refused for a
    // while.
    AccessVerdict decide(const AccessRequest& request, bool admin, std::string& user);

private:
    const IpAccessList& admin_list_;
    const IpAccessList& client_list_;
    const std::vector<IpAddress>& own_addresses_;
    AdminUsers& users_;
    LoginCache& logins_;
    LoginFailures failures_;
};

}  // namespace kelp
