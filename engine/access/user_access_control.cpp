/*
 * Turns the verdict of the access rules into an answer to the client. check_access collects the
 * client's address, the credentials header and the user name, lets rules_ decide, and for a
 * refusal or challenge sends the reply and sets the handler's next state. A static initializer
 * installs the check in the process objects.
 */
#include "engine/access/user_access_control.h"

#include <memory>

#include "engine/access/basic_credentials.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"

namespace kelp {

UserAccessControl::UserAccessControl(ProcessObjects& objects, AdminUsers& users, LoginCache& logins)
    : rules_(objects.admin_list, objects.client_list, objects.own_addresses, users, logins) {}

bool UserAccessControl::check_access(RequestHandler& handler, bool admin) {
    AccessRequest request;
    request.client_address = handler.client_address().host;
    request.credentials = handler.request().header(credentials_header(handler.addressed_to_proxy()));
    std::string user = handler.user();
    const AccessVerdict verdict = rules_.decide(request, admin, user);
    // Stored back for each verdict, so a refused or challenged request also carries the name that
    // decide left.
    handler.set_user(user);
    switch (verdict) {
        case AccessVerdict::proceed:
            return true;
        case AccessVerdict::forbidden:
            handler.drain_request_body();
            handler.send_error_page(403, "");
            handler.set_state(HandlerState::done);
            return false;
        case AccessVerdict::challenge:
            // The connection can stay open after a challenge, so unread body bytes would otherwise
            // be taken for the next request's headers.
            handler.drain_request_body();
            handler.set_state_if(handler.send_auth_required(), HandlerState::reading_request_headers,
                                 HandlerState::done);
            return false;
    }
    return false;
}

namespace {

// The process's check takes the place of the one that admits everyone, before main.
[[maybe_unused]] const bool installed = [] {
    AdminUsers& users = admin_users();
    LoginCache& logins = login_cache();
    ProcessObjects& objects = process_objects();
    objects.access_control = std::make_unique<UserAccessControl>(objects, users, logins);
    return true;
}();

}  // namespace

}  // namespace kelp
