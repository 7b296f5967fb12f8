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

    // The path without its one leading '/' is the name: the empty name is the main page;
    // the null objects and the folder icon are sent from memory to every client; a page
    // of the table answers only under one of the proxy's own host names; a name that
    // begins "null." is an empty body typed by its extension; anything else is a file of
    // the HTTP root directory.
    void dispatch(RequestHandler& handler) override;

private:
    AdminUsers& users_;
    LoginCache& logins_;
};

// Whether the request URL names the proxy by one of its own names as written (its
// listening host, the pseudo domain, "localhost", a loopback or own address). Else the
// request is refused: logged, the body drained, the 403 page, state 10; false.
bool admit_own_host(RequestHandler& handler);

}  // namespace kelp
