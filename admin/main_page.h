// The texts of the pages outside the editors: the main page's body, the logout page and
// the page that tells a browser a protocol is not supported.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// "You are logged in as" the user ("Unknown User" when empty), followed by the client's
// address when it differs from the user's name, and the logout link. Both texts come
// from outside and are escaped.
std::string main_page_body(std::string_view user, std::string_view client_address);

// The logout page, sent without the frame.
std::string logout_page_text();

// The unsupported-protocol page, sent without the frame; manual_url: the absolute URL of
// the installation manual's setup section.
std::string scheme_not_supported_text(std::string_view manual_url);

}  // namespace kelp
