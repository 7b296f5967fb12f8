#include "admin/dispatcher.h"

#include <memory>

#include "admin/builtin_objects.h"
#include "admin/main_page.h"
#include "admin/own_host.h"
#include "admin/page_names.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "foundation/http/content_type.h"
#include "foundation/log/log.h"

namespace kelp {

AdminPages::AdminPages(AdminUsers& users, LoginCache& logins) : users_(users), logins_(logins) {}

bool admit_own_host(RequestHandler& handler) {
    const ProcessObjects& objects = handler.objects();
    const ProxyNames names{objects.listen_address.host, objects.pseudo_domain, &objects.own_addresses};
    const std::string host = handler.request_url().host();
    if (names_proxy_itself(host, names)) return true;
    log_proxy().log(kLogError, "Denied administration page for host " + host + " to " + handler.client_address().host);
    handler.drain_request_body();
    handler.send_error_page(403, "");
    handler.set_state(handler_state::done);
    return false;
}

void AdminPages::dispatch(RequestHandler& handler) {
    std::string name = handler.request_url().path();
    if (name.starts_with('/')) name.erase(0, 1);
    if (name.empty()) {
        if (admit_own_host(handler)) main_page(handler);
        return;
    }
    const std::optional<AdminPage> page = find_admin_page(name);
    if (!page) {
        if (name.starts_with("null."))
            handler.send_page_and_finish("", mime_type_from_path(name));
        else
            handler.serve_local_file();
        return;
    }
    switch (*page) {
        case AdminPage::null_gif: handler.send_page_and_finish(null_gif(), kGifType); return;
        case AdminPage::null_swf: handler.send_page_and_finish(null_swf(), kFlashType); return;
        case AdminPage::folder_gif: handler.send_page_and_finish(folder_gif(), kGifType); return;
        default: break;
    }
    if (!admit_own_host(handler)) return;
    switch (*page) {
        case AdminPage::logout: logout_page(handler, users_, logins_); return;
        case AdminPage::scheme_not_supported: scheme_not_supported_page(handler); return;
        // Pages still to come answer as a name outside the table does.
        default: handler.serve_local_file(); return;
    }
}

namespace {

// The process's dispatcher takes the place of the one that knows no page, before main.
[[maybe_unused]] const bool installed = [] {
    AdminUsers& users = admin_users();
    LoginCache& logins = login_cache();
    process_objects().admin_dispatcher = std::make_unique<AdminPages>(users, logins);
    return true;
}();

}  // namespace

}  // namespace kelp
