// The access check that every request of a request handler passes: the client's address
// against the administrator and client lists, then the users' credentials.
#pragma once

namespace kelp {

class RequestHandler;

// The default admits every request and every user, as empty address lists and an empty
// user list do; the address lists, users and logins replace it.
class AccessControl {
public:
    AccessControl() = default;
    virtual ~AccessControl();
    AccessControl(const AccessControl&) = delete;
    AccessControl& operator=(const AccessControl&) = delete;

    // Whether the request may proceed. False means the check has answered the client and
    // set the handler's next state. admin: the request asks for the administration pages.
    virtual bool check_access(RequestHandler& handler, bool admin);
};

}  // namespace kelp
