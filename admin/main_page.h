// The texts of the pages outside the editors: the main page's body, the logout page and
// the page that tells a browser a protocol is not supported.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class AdminUsers;
class LoginCache;
class AdminExchange;

// "You are logged in as" the user ("Unknown User" when empty), followed by the client's
// address when it differs from the user's name, and the logout link. Both texts come
// from outside and are escaped.
std::string main_page_body(std::string_view user, std::string_view client_address);

// The logout page, sent without the frame.
std::string logout_page_text();

// The unsupported-protocol page, sent without the frame; manual_url: the absolute URL of
// the installation manual's setup section.
std::string scheme_not_supported_text(std::string_view manual_url);

// The pages themselves.
// The main page, for administrators; the connection is closed after it.
void main_page(AdminExchange& exchange);
// Ends the current user's login and flags the user as logged out, so that the next
// request with the user's credentials is challenged; the connection is closed after it.
void logout_page(AdminExchange& exchange, AdminUsers& users, LoginCache& logins);
// Points to the installation manual's browser setup; the connection is closed after it.
void scheme_not_supported_page(AdminExchange& exchange);

}  // namespace kelp
