// The access check of the request handler: the client's address against the
// administrators' and clients' lists, then the configured users, answering a refusal
// with the 403 page and missing or wrong credentials with the 401 or 407 challenge.
#pragma once

#include "engine/access/access_control.h"
#include "engine/access/access_rules.h"

namespace kelp {

class ProcessObjects;

class UserAccessControl : public AccessControl {
public:
    // Reads the lists and own addresses of the objects, and the users and logins, where
    // they live.
    UserAccessControl(ProcessObjects& objects, AdminUsers& users, LoginCache& logins);

    // Refused: the body drained, the 403 page, done. Challenged: the body drained, the
    // challenge, then reading the next request, so that the client can send the request again with
    // credentials on the same connection. Admitted: the handler's user is the name the
    // request is known by.
    bool check_access(RequestHandler& handler, bool admin) override;

private:
    AccessRules rules_;
};

}  // namespace kelp
