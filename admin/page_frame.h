// The frame around every editor page and the reports form: the product's title, a left
// column with the logo, the version and the menu, and a right column holding the page's
// own body.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class AdminExchange;

// One line of the menu: a bullet and a link to the target ("/" for the empty target),
// its label escaped and shown in red when the target is the current item.
std::string admin_menu_item(std::string_view target, std::string_view label, std::string_view current);

// The whole document around the body, which is put in unchanged. current: the page's own
// name ("" for the main page), whose menu item is marked.
std::string framed_page(std::string_view body, std::string_view current);

// A complete page of the administration interface: the 200 page of the handler's own
// responses ("Expires", "Content-Length", "Content-Type") with "X-Frame-Options" "DENY",
// so that no other site can show it inside its own. True when it was sent.
bool send_admin_page(AdminExchange& exchange, std::string_view body, std::string_view content_type);

// Sends the body inside the frame as "text/html"; the connection reads the next request
// when it was sent, else it is closed.
void send_framed_page(AdminExchange& exchange, std::string_view body, std::string_view current);

}  // namespace kelp
