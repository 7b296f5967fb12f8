/*
 * Decides in two stages: decide() sorts the request by the client's address, and only an address
 * that passes reaches authenticate(), which tries the sent credentials, then a user configured for
 * the address, then a remembered login. The lists, the users and the login cache are held by
 * reference and must outlive this object, while the record of failed logins belongs to it. A login
 * that succeeds is added to the cache, which later requests without credentials can rely on.
 */
#include "engine/access/access_rules.h"

#include <algorithm>

#include "engine/access/basic_credentials.h"
#include "foundation/log/log.h"
#include "foundation/log/repeated_errors.h"
#include "foundation/net/resolver.h"

namespace kelp {

namespace {

constexpr std::uint32_t kLoopbackNet = 127;

}  // namespace

AccessRules::AccessRules(const IpAccessList& admin_list, const IpAccessList& client_list,
                         const std::vector<IpAddress>& own_addresses, AdminUsers& users, LoginCache& logins)
    : admin_list_(admin_list),
      client_list_(client_list),
      own_addresses_(own_addresses),
      users_(users),
      logins_(logins) {}

bool AccessRules::is_admin_address(std::string_view address) const {
    if (!admin_list_.is_empty()) return admin_list_.allows(address);
    const IpAddress ip = resolve_address(address);
    if ((ip.to_uint32() >> 24) == kLoopbackNet) return true;
    return std::find(own_addresses_.begin(), own_addresses_.end(), ip) != own_addresses_.end();
}

bool AccessRules::authenticate(const AccessRequest& request, int level, std::string& user) {
    if (users_.is_empty()) return true;
    const std::string& address = request.client_address;
    std::string name, password;
    // A missing or malformed value counts as no credentials, not as a failed login, and goes on to
    // the checks by address.
    if (parse_basic_credentials(request.credentials, name, password)) {
        // Set before any check, so a challenged request also leaves the name it claimed in user.
        user = name;
        // Asked first, so a refused address neither clears the logged-out flag nor costs a
        // password digest.
        if (failures_.refused(address)) return false;
        // The first request after a logout is challenged once more, whatever it carries;
        // nothing is remembered for it.
        if (users_.take_logged_out_flag(name)) return false;
        if (users_.check(name, password, level)) {
            logins_.add(name, address);
            return true;
        }
        logins_.remove_from(name, address);
        log_repeated_error("Login failed from " + address);
        if (failures_.add_failure(address))
            log_error("Too many failed logins from " + address + "; its logins are refused for a minute");
        return false;
    }
    AdminUser known;
    // A user with a password is known by address only while its login is fresh; one without a
    // password needs just the address.
    if (users_.find_by_address(address, known) && (level != kAdminLevel || known.is_admin()) &&
        (!known.has_password() || logins_.is_fresh(known.name()))) {
        user = known.name();
        logins_.add(known.name(), address);
        return true;
    }
    // The lookup below serves proxy use only; the administration pages need one of the ways above.
    if (level != kUserLevel) return false;
    std::string cached;
    // A login remembered for this address stands for its user only where that user is
    // configured to be.
    if (logins_.user_for_address(address, cached) && users_.has_address(cached, address)) {
        user = cached;
        return !users_.take_logged_out_flag(cached);
    }
    return false;
}

AccessVerdict AccessRules::decide(const AccessRequest& request, bool admin, std::string& user) {
    const std::string& address = request.client_address;
    const bool admin_ok = is_admin_address(address);
    if (!admin_ok && !client_list_.allows(address)) {
        log_repeated_error("Denied access to " + address);
        return AccessVerdict::forbidden;
    }
    if (!admin || admin_ok) {
        return authenticate(request, admin ? kAdminLevel : kUserLevel, user) ? AccessVerdict::proceed
                                                                             : AccessVerdict::challenge;
    }
    // Only the clients' list allows this address, so it is refused without a challenge: no
    // credentials could change the verdict.
    log_proxy().log(kLogError, "Denied administrative access to " + address);
    return AccessVerdict::forbidden;
}

}  // namespace kelp
