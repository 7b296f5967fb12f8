// The whitelist editor and the switches page, each a framed page with a form and a form
// target that applies the form and sends the browser to the main page. The targets change
// only the objects in memory; the configuration watcher writes them to their files.
#pragma once

#include <string>

namespace kelp {

class AdminExchange;
class Whitelist;
struct ServerValues;

// The body of the whitelist editor: the include and exclude texts in two text areas, and
// the "Apply" and "Help" buttons, with the form token.
std::string whitelist_page_body(const Whitelist& list);
// The body of the switches page: the filtering and forwarding check boxes, and the "Apply"
// and "Help" buttons, with the form token.
std::string toggle_page_body(bool filtering, bool forwarding);

// "whitelist": the editor, current menu item "whitelist".
void whitelist_page(AdminExchange& exchange);
// "update-whitelist": "apply" replaces both sides of the whitelist, "help" sends the
// browser to the whitelist's help page, anything else changes nothing; then the main page.
void update_whitelist_page(AdminExchange& exchange);
// "toggle": the switches, current menu item "toggle".
void toggle_page(AdminExchange& exchange);
// "toggle-update": "apply" sets both switches from the check boxes (a box the browser
// does not send is off), "help" sends the browser to the switches' help page.
void toggle_update_page(AdminExchange& exchange);

}  // namespace kelp
