// The frame around every editor page and the reports form: the product's title, a left
// column with the logo, the version and the menu, and a right column holding the page's
// own body.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// One line of the menu: a bullet and a link to the target ("/" for the empty target),
// its label escaped and shown in red when the target is the current item.
std::string admin_menu_item(std::string_view target, std::string_view label, std::string_view current);

// The whole document around the body, which is put in unchanged. current: the page's own
// name ("" for the main page), whose menu item is marked.
std::string framed_page(std::string_view body, std::string_view current);

}  // namespace kelp
