// The dispatcher of requests addressed to the proxy itself: the administration pages,
// the built-in objects, and the files of the HTTP root directory for every other name.
#pragma once

#include "engine/access/admin_users.h"
#include "engine/access/login_cache.h"
#include "engine/handler/admin_dispatcher.h"

namespace kelp {

class AdminPages : public AdminDispatcher {
public:
    // users, logins: those of the access check, which the logout page changes.
    explicit AdminPages(AdminUsers& users = admin_users(), LoginCache& logins = login_cache());

    // The path without its one leading '/' is the name, looked up in the page table; a
    // page that needs the proxy's own host name or an administrator is answered only after
    // those checks. A name outside the table that begins "null." is an empty body typed by
    // its extension; anything else is a file of the HTTP root directory.
    void dispatch(AdminExchange& exchange) override;

private:
    AdminUsers& users_;
    LoginCache& logins_;
};

// Whether the request URL names the proxy by one of its own names as written (its
// listening host, the pseudo domain, "localhost", a loopback or own address). Else the
// request is refused: logged, the body drained, the 403 page, the connection closed; false.
bool admit_own_host(AdminExchange& exchange);

}  // namespace kelp
