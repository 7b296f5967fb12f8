// The proxy mapping editor and its two form targets. The editor lists the mappings and
// shows one of them, as its form or as the raw text of its record in the mappings file;
// "update-proxy-mapping" applies the posted form and then carries out the pressed button
// (move, clone, delete, switch the view, help); "add-proxy-mapping" appends a new mapping.
// Every change is written to the mappings file at once by the manager. The pages hold the
// manager's lock while they read and change the mappings, so that a request choosing its
// route never sees a half-applied form.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

class AdminExchange;
class ProxyManager;

// One entry of the list: a link to the editor at position n (in the raw view when raw),
// the name escaped, red and bold when selected.
std::string mapping_list_link(long n, std::string_view name, bool selected, bool raw);
// The links of every mapping in order, one per line.
std::string mapping_list_html(ProxyManager& manager, long selected, bool raw);
// The width in pixels of the list column: room for the longest name, 250 to 400.
int mapping_list_width(ProxyManager& manager);

// The body of the editor with the mapping at position selected (none when it is outside
// the list): the list column with the "Add Mapping" form, and the update form.
std::string proxies_page_body(ProxyManager& manager, long selected, bool raw);

// "proxies": the editor; the query "no" gives the position ("*" the last mapping), a "raw"
// other than 0 the raw view. Current menu item "proxies".
void proxies_page(AdminExchange& exchange, ProxyManager& manager);
// "update-proxy-mapping": applies the form to the mapping it names, then the command of
// "cmd"; answers with a redirect to the editor (or to the help page).
void update_proxy_mapping_page(AdminExchange& exchange, ProxyManager& manager);
// "add-proxy-mapping": appends "New Proxy Mapping" (numbered when taken), turns forwarding
// on and sends the browser to the new mapping.
void add_proxy_mapping_page(AdminExchange& exchange, ProxyManager& manager);

}  // namespace kelp
