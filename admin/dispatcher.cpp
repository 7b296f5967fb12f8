/*
 * Routes requests addressed to the proxy itself. A name found in the page table leads to that
 * row's answer function, but only after the host check and the administrator check the row asks
 * for; other names end in an empty typed body or a local file. A static initializer places the
 * dispatcher in the process objects, where it works with the process's user table and login cache.
 */
#include "admin/dispatcher.h"

#include <memory>

#include "admin/own_host.h"
#include "admin/page_table.h"
#include "engine/handler/admin_exchange.h"
#include "engine/server/process_objects.h"
#include "foundation/http/content_type.h"
#include "foundation/log/log.h"

namespace kelp {

AdminPages::AdminPages(AdminUsers& users, LoginCache& logins) : users_(users), logins_(logins) {}

bool admit_own_host(AdminExchange& exchange) {
    const ProcessObjects& objects = exchange.objects();
    const ProxyNames names{objects.listen_address.host, objects.pseudo_domain, &objects.own_addresses};
    const std::string host = exchange.request_url().host();
    if (names_proxy_itself(host, names)) return true;
    log_proxy().log(kLogError, "Denied administration page for host " + host + " to " + exchange.client_address().host);
    exchange.drain_request_body();
    exchange.send_error_page(403, "");
    exchange.finish(false);
    return false;
}

void AdminPages::dispatch(AdminExchange& exchange) {
    std::string name = exchange.request_url().path();
    if (name.starts_with('/')) name.erase(0, 1);
    const AdminPageRow* page = find_admin_page(name);
    if (!page) {
        if (name.starts_with("null.")) {
            exchange.drain_request_body();
            exchange.finish(exchange.send_page("", mime_type_from_path(name)));
        } else {
            exchange.serve_local_file();
        }
        return;
    }
    // The host test runs first, so a request it refuses never reaches the access check. It has
    // already sent the 403 by then, and nothing more may be written here.
    if (page->own_host && !admit_own_host(exchange)) return;
    if (page->admin && !exchange.check_admin_access()) return;
    AdminServices services{users_, logins_};
    page->answer(exchange, services);
}

namespace {

// The process's dispatcher takes the place of the one that knows no page, before main.
[[maybe_unused]] const bool installed = [] {
    // The dispatcher keeps references to both objects, so they must outlive it.
    AdminUsers& users = admin_users();
    LoginCache& logins = login_cache();
    process_objects().admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    return true;
}();

}  // namespace

}  // namespace kelp
