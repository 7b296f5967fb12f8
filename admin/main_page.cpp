#include "admin/main_page.h"

#include "foundation/html_escape.h"

namespace kelp {

std::string main_page_body(std::string_view user, std::string_view client_address) {
    std::string body = "<h3>Main Page</h3>\r\nYou are logged in as &ldquo;<b>";
    body += user.empty() ? std::string("Unknown User") : html_escape(user);
    body += "</b>&rdquo;";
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

}  // namespace kelp
