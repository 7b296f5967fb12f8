/*
 * Builds and sends the main page, the logout page and the unsupported-protocol page. Each handler
 * drains the request body, composes its text, sends it as HTML and finishes with false, which
 * closes the connection. Only the main page is wrapped in the frame, and only logout changes
 * state, in the login cache and the user table.
 */
#include "admin/main_page.h"

#include "admin/page_frame.h"
#include "engine/access/admin_users.h"
#include "engine/access/login_cache.h"
#include "engine/handler/admin_exchange.h"
#include "foundation/html/html_escape.h"

namespace kelp {

std::string main_page_body(std::string_view user, std::string_view client_address) {
    std::string body = "<h3>Main Page</h3>\r\nYou are logged in as &ldquo;<b>";
    body += user.empty() ? std::string("Unknown User") : html_escape(user);
    body += "</b>&rdquo;";
    // When the user name is the client's address itself, the "from" part would only repeat it. The
    // raw texts are compared, before escaping.
    if (user != client_address) body += " from <b>" + html_escape(client_address) + "</b>";
    body += ".<br>\r\nClick here to <a href=\"/logout\">logout</a>.<br><br>";
    return body;
}

std::string logout_page_text() {
    return "<h3>Logging out</h3>\r\n"
           "<b>Please close <i>all</i> browser windows</b> (your browser caches authentication information).\r\n"
           "It matters only if user authentication is required. For more details see "
           "<a href=\"doc/config.html#user\">documentation</a>.";
}

std::string scheme_not_supported_text(std::string_view manual_url) {
    return "<h3>Unsupported protocol</h3>\r\n"
           "<p>Only HTTP, HTTPS, and FTP protocols are currently supported.<br>"
           "Please configure your browser to use Kelp only for supported protocols.<p>See <a href=\"" +
           html_escape(manual_url) + "\">the manual</a>.";
}

void main_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    send_admin_page(exchange, framed_page(main_page_body(exchange.user_name(), exchange.client_address().host), ""),
                    "text/html");
    exchange.finish(false);
}

void logout_page(AdminExchange& exchange, AdminUsers& users, LoginCache& logins) {
    exchange.drain_request_body();
    // The name is taken once, before the login is removed, so both calls below act on the same
    // user. Both are done before the page goes out, so a request that follows the answer already
    // meets the logged-out state.
    const std::string user = exchange.user_name();
    logins.remove(user);
    users.set_logged_out(user);
    send_admin_page(exchange, logout_page_text(), "text/html");
    exchange.finish(false);
}

void scheme_not_supported_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    // The link must be absolute, because a relative one would be resolved against the address the
    // browser asked for.
    const std::string link = exchange.absolute_admin_url("/doc/install.html#setup_blowser");
    send_admin_page(exchange, scheme_not_supported_text(link), "text/html");
    exchange.finish(false);
}

}  // namespace kelp
