/*
 * Binds each path name to a function that answers it and to the two access flags of its row. The
 * small functions give pages with different parameters one common signature, adding the services
 * or the shared ProxyManager where a page needs them. The lookup returns the row without testing
 * its flags, so the caller has to apply own_host and admin before it calls answer. Form targets
 * have admin false because they test the administrator themselves after reading the form.
 */
#include "admin/page_table.h"

#include <algorithm>
#include <array>

#include "admin/builtin_objects.h"
#include "admin/filter_pages.h"
#include "admin/main_page.h"
#include "admin/proxy_mapping_pages.h"
#include "admin/reports/reports_pages.h"
#include "admin/whitelist_pages.h"
#include "engine/handler/admin_exchange.h"
#include "engine/upstream/proxy_manager.h"

namespace kelp {

namespace {

// Common path of the built-in images and the Flash object. The request body is read off before the
// answer, so that its bytes are not taken for the next request on the connection, and the result
// of the send goes to finish.
void send_object(AdminExchange& exchange, std::string_view bytes, std::string_view type) {
    exchange.drain_request_body();
    exchange.finish(exchange.send_page(bytes, type));
}

void null_gif_page(AdminExchange& exchange, AdminServices&) { send_object(exchange, null_gif(), kGifType); }
void null_swf_page(AdminExchange& exchange, AdminServices&) { send_object(exchange, null_swf(), kFlashType); }
void folder_gif_page(AdminExchange& exchange, AdminServices&) { send_object(exchange, folder_gif(), kGifType); }
void home_page(AdminExchange& exchange, AdminServices&) { main_page(exchange); }
// The one page here that uses the services: it is handed both the users and the login cache.
void logout(AdminExchange& exchange, AdminServices& services) {
    logout_page(exchange, services.users, services.logins);
}
void scheme_not_supported(AdminExchange& exchange, AdminServices&) { scheme_not_supported_page(exchange); }
void whitelist(AdminExchange& exchange, AdminServices&) { whitelist_page(exchange); }
// Form targets test the administrator after they read the form.
void update_whitelist(AdminExchange& exchange, AdminServices&) { update_whitelist_page(exchange); }
void toggle(AdminExchange& exchange, AdminServices&) { toggle_page(exchange); }
void toggle_update(AdminExchange& exchange, AdminServices&) { toggle_update_page(exchange); }
void filters(AdminExchange& exchange, AdminServices&) { filters_page(exchange); }
void update_filter(AdminExchange& exchange, AdminServices&) { update_filter_page(exchange); }
void new_filter(AdminExchange& exchange, AdminServices&) { new_filter_page(exchange); }
void add_filter(AdminExchange& exchange, AdminServices&) { add_filter_page(exchange); }
// The mapping pages take the manager as a parameter, so the choice of the process-wide instance is
// made here and not in the pages.
void proxies(AdminExchange& exchange, AdminServices&) { proxies_page(exchange, ProxyManager::instance()); }
void update_proxy_mapping(AdminExchange& exchange, AdminServices&) {
    update_proxy_mapping_page(exchange, ProxyManager::instance());
}
void add_proxy_mapping(AdminExchange& exchange, AdminServices&) {
    add_proxy_mapping_page(exchange, ProxyManager::instance());
}
void reports(AdminExchange& exchange, AdminServices&) { reports_page(exchange); }
void report(AdminExchange& exchange, AdminServices&) { report_page(exchange); }

// Sorted by name, so that a binary search finds a name. The null images of every type are
// the transparent GIF.
constexpr std::array<AdminPageRow, 22> kPages = {{
    {"", home_page, true, true},
    {"add-filter", add_filter, true, false},
    {"add-proxy-mapping", add_proxy_mapping, true, false},
    {"filters", filters, true, true},
    {"folder.gif", folder_gif_page, false, false},
    {"logout", logout, true, false},
    {"new-filter", new_filter, true, true},
    {"null.bmp", null_gif_page, false, false},
    {"null.gif", null_gif_page, false, false},
    {"null.jpg", null_gif_page, false, false},
    {"null.png", null_gif_page, false, false},
    {"null.swf", null_swf_page, false, false},
    {"proxies", proxies, true, true},
    {"report", report, true, true},
    {"reports", reports, true, true},
    {"scheme-not-supported", scheme_not_supported, true, false},
    {"toggle", toggle, true, true},
    {"toggle-update", toggle_update, true, false},
    {"update-filter", update_filter, true, false},
    {"update-proxy-mapping", update_proxy_mapping, true, false},
    {"update-whitelist", update_whitelist, true, false},
    {"whitelist", whitelist, true, true},
}};

// Must be at least the length of the longest name in the table, or the check below stops the
// build.
constexpr std::size_t kLongestName = 20;

// Run by the compiler through the static_assert, so a wrong row order never reaches the search at
// run time.
constexpr bool sorted_and_short() {
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i].name.size() > kLongestName) return false;
        // Names compare byte by byte, so '-' comes before letters and a prefix before the longer
        // name: "toggle", then "toggle-update". Equal names fail too.
        if (i > 0 && !(kPages[i - 1].name < kPages[i].name)) return false;
    }
    return true;
}
static_assert(sorted_and_short());

}  // namespace

const AdminPageRow* find_admin_page(std::string_view name) {
    if (name.size() > kLongestName) return nullptr;
    const auto found = std::lower_bound(kPages.begin(), kPages.end(), name,
                                        [](const AdminPageRow& row, std::string_view key) { return row.name < key; });
    // A key between two rows gives the later one and a key after the last row gives the end, so
    // both cases are ruled out. The empty name matches the first row, the home page.
    if (found == kPages.end() || found->name != name) return nullptr;
    // The row belongs to a constant table that lasts as long as the program, so the caller may
    // keep the pointer and must not free it.
    return &*found;
}

}  // namespace kelp
