/*
 * Builds an administration page by joining fixed pieces of HTML around a body and sends it with
 * its headers. The pieces are not complete on their own: each opens elements that a later one
 * closes, so their order in framed_page is part of the markup. send_framed_page runs the whole
 * path, from the frame through send_admin_page to finishing the exchange with the result of the
 * send.
 */
#include "admin/page_frame.h"

#include <array>

#include "engine/handler/admin_exchange.h"
#include "engine/handler/own_responses.h"
#include "engine/program/product.h"
#include "foundation/html/html_escape.h"
#include "foundation/http/http_status.h"

namespace kelp {

namespace {

// The target is compared with the current page's name as well as linked, so a row is marked only
// if both are spelled alike.
struct MenuRow {
    std::string_view label;
    std::string_view target;
};

// An empty label stands for a gap in the menu.
constexpr std::array<MenuRow, 12> kMenu = {{
    {"home", ""},
    {"manual", "doc/index.html"},
    {"", ""},
    {"toggle", "toggle"},
    {"filters", "filters"},
    {"whitelist", "whitelist"},
    {"forwarding", "proxies"},
    {"reports", "reports"},
    {"", ""},
    {"search", "search.html"},
    {"", ""},
    {"logout", "logout"},
}};

constexpr std::string_view kHead =
    "<html>\r\n<head>\r\n<title>Kelp: Filtering HTTP Proxy</title>\r\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"doc/style.css\">\r\n"
    "<style type=\"text/css\">\r\n"
    "a:link, a:visited, a:active, a:focus {color: navy; text-decoration: none;}\r\n"
    "a:hover {color: blue; text-decoration: none;}\r\n"
    "body {margin: 0;}\r\n"
    // The menu box's own style attribute is written in braces, which current browsers
    // pass over; its class carries the same rules.
    ".menu {width: 80%; border: outset 1px; background: #FFF8E0; font-weight: bold;}\r\n"
    "</style>\r\n"
    "</head>\r\n<body>\r\n";

// Ends inside an open bold and font element, so that the version text can follow directly.
constexpr std::string_view kLeftColumn =
    "<table border=0 cellspacing=0 cellpadding=0 bgcolor=\"#FFFFFF\" width=\"100%\" height=\"100%\">\r\n"
    "<tr>\r\n"
    "<td width=180 align=center valign=top>\r\n"
    "<img src=\"kelp.jpg\" alt=\"Kelp: Filtering HTTP Proxy\"><br>\r\n"
    "<font face=\"Arial\" size=-1 color=\"#909090\"><b>Version&nbsp;";

// Closes the version's bold and font, then opens the menu table down to the cell that takes the
// items.
constexpr std::string_view kMenuBox =
    "</b></font><br><br>\r\n"
    "<table class=\"menu\" cellpadding=20 "
    "style=\"{width:80%;border:outset 1px;background:#FFF8E0;font-weight:bold;}\">\r\n"
    "<tr>\r\n<td>\r\n";

// Closes the menu table and the left cell before it opens the right cell and the inner table for
// the body.
constexpr std::string_view kRightColumn =
    "</td>\r\n</tr>\r\n</table>\r\n"
    "</td>\r\n"
    "<td valign=top>\r\n"
    "<table border=0 cellpadding=13 cellspacing=0 width=\"100%\" height=\"100%\">\r\n"
    "<tr>\r\n<td valign=top>\r\n";

// Closes the inner table first, then the outer one, matching what the left and right column pieces
// left open.
constexpr std::string_view kEnd =
    "</td>\r\n</tr>\r\n</table>\r\n"
    "</td>\r\n</tr>\r\n</table>\r\n"
    "</body>\r\n</html>\r\n";

}  // namespace

std::string admin_menu_item(std::string_view target, std::string_view label, std::string_view current) {
    const bool marked = target == current;
    std::string line = "&bull;&nbsp;&nbsp;<a href=\"";
    // An empty href would lead back to the page being shown, so the main page is linked as "/".
    line += target.empty() ? std::string("/") : html_escape(target);
    line += "\"><font face=\"Arial\" size=3>";
    if (marked) line += "<font color=\"red\">";
    line += html_escape(label);
    if (marked) line += "</font>";
    line += "</font></a><br>\r\n";
    return line;
}

std::string framed_page(std::string_view body, std::string_view current) {
    std::string page(kHead);
    page += kLeftColumn;
    page += kProductVersion;
    page += kMenuBox;
    for (const MenuRow& row : kMenu) {
        // The label is tested, not the target: "home" has an empty target too, and must still
        // become a link.
        if (row.label.empty())
            page += "<br>\r\n";
        else
            page += admin_menu_item(row.target, row.label, current);
    }
    page += kRightColumn;
    page += body;
    page += kEnd;
    return page;
}

bool send_admin_page(AdminExchange& exchange, std::string_view body, std::string_view content_type) {
    HttpResponse response;
    response.set_version(HttpVersion{1, 1});
    response.set_status(200);
    response.set_reason(status_reason(200));
    response.set_header("Expires", kExpiresInThePast);
    // Counts the bytes of the body exactly as it is sent, so the body must be final by now.
    response.set_header("Content-Length", std::to_string(body.size()));
    // An empty type leaves the header out altogether.
    if (!content_type.empty()) response.set_header("Content-Type", content_type);
    response.set_header("X-Frame-Options", "DENY");
    return exchange.send_response(response, body);
}

void send_framed_page(AdminExchange& exchange, std::string_view body, std::string_view current) {
    exchange.finish(send_admin_page(exchange, framed_page(body, current), "text/html"));
}

}  // namespace kelp
