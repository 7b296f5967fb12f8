/*
 * Builds the mapping editor's HTML and handles the requests that show or change the mappings. The
 * editor's form posts its position, view and button to update_proxy_mapping_page, which stores the
 * settings, carries out the command and redirects to proxies_page with the new position and view
 * in the query. Position is an index into the manager's list, while commands find their mapping by
 * name. The manager's lock covers each reading or change of the list, and the functions that build
 * HTML take it again under a caller that already holds it, so it has to allow that on one thread.
 */
#include "admin/proxy_mapping_pages.h"

#include <algorithm>

#include "admin/form_guard.h"
#include "admin/page_frame.h"
#include "engine/handler/admin_exchange.h"
#include "engine/server/process_objects.h"
#include "engine/upstream/proxy_manager.h"
#include "foundation/html/html_widgets.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/url/parameter_list.h"

namespace kelp {

namespace {

constexpr int kNarrowestList = 220;
constexpr int kPixelsPerByte = 8;
constexpr int kListMargin = 30;
constexpr int kWidestList = 400;
constexpr int kRawRows = 20;
constexpr int kRawColumns = 52;
// Stands for the last position in a query, so a redirect can lead to the end of the list without
// working out its index.
constexpr std::string_view kLastMapping = "*";
constexpr std::string_view kHelpPage = "/doc/proxy-mapping-editor.html";

// The buttons share the field "cmd", so the value of the pressed one tells the update which
// command to run. A changed label needs the same change in the comparisons there.
std::string submit(std::string_view value) { return html_submit("cmd", value, ""); }

const char* raw_digit(bool raw) { return raw ? "1" : "0"; }

// The record of the mapping as the mappings file holds it.
std::string record_text(const ProxyMapping& mapping) {
    MemoryStream text;
    mapping.write(text);
    return text.text();
}

// The update form's part for the mapping at position: the fields that name it, the
// heading with the move buttons, its settings and the command buttons.
std::string mapping_form(const ProxyMapping& mapping, long position, bool raw) {
    std::string html = html_hidden("name", mapping.name());
    html += "\r\n";
    // Posted back so that the redirect can return to this position; the mapping itself is found by
    // its name.
    html += html_hidden("mapping_no", format_uint(static_cast<unsigned>(position)));
    html += "\r\n";
    html += html_hidden("raw_view", raw_digit(raw));
    html += "\r\n";
    html += form_token_field();
    html += "\r\n<table border=0 bgcolor=#EEEEEE width=100%><tr><td width=300><b>";
    html += html_escape(mapping.name());
    html += "</b></td><td align=right valign=top>";
    // The blanks around "<" and ">" are part of the posted value, and the update trims them off
    // before comparing.
    for (std::string_view move : {"<<", " < ", " > ", ">>"}) html += submit(move);
    html += "</td></tr></table>\r\n";

    html += "<br>\r\n";
    if (raw) {
        html += html_textarea("", "raw_text", record_text(mapping), kRawRows, kRawColumns);
        html += "<br>\r\n";
    } else {
        html += mapping.editor_form_html();
    }

    // The anchor that "#submit" in the redirects leads to, so the browser comes back to the
    // buttons after Apply or a change of view.
    html += "<br>\r\n<a name=\"submit\"></a>\r\n";
    for (std::string_view command : {"Apply", "Clone", "Delete"}) {
        html += submit(command);
        html += "\r\n";
    }
    // Offers the view that is not being shown.
    html += submit(raw ? "Form" : "Raw");
    html += "&nbsp;&nbsp; \r\n";
    html += submit("Help");
    html += "\r\n";
    return html;
}

// Where the browser goes after an update: the editor at position (a number or "*").
std::string editor_url(std::string_view position, std::string_view raw) {
    return "/proxies?no=" + std::string(position) + "&raw=" + std::string(raw);
}

}  // namespace

std::string mapping_list_link(long n, std::string_view name, bool selected, bool raw) {
    std::string href = "/proxies?no=" + format_long(n);
    if (raw) href += "&raw=1";
    // The address is escaped as an attribute value, which turns the '&' before "raw" into "&amp;".
    std::string html = "<a href=\"" + html_escape(href) + "\">";
    html += selected ? "<b><font color=red>" : "<font color=black>";
    html += html_escape(name);
    html += "</font>";
    if (selected) html += "</b>";
    html += "</a>&nbsp;";
    return html;
}

std::string mapping_list_html(ProxyManager& manager, long selected, bool raw) {
    const LockedRef<ProxyManager> held = manager.locked();
    std::string html;
    const std::vector<ProxyMapping>& mappings = manager.mappings();
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        const long n = static_cast<long>(i);
        html += mapping_list_link(n, mappings[i].name(), n == selected, raw);
        html += "<br>\r\n";
    }
    return html;
}

int mapping_list_width(ProxyManager& manager) {
    const LockedRef<ProxyManager> held = manager.locked();
    // Starting from the narrowest width makes short names and an empty list give the same column:
    // 220 + 30 = 250. A name of 40 bytes gives 8 * 40 + 30 = 350, and one of 50 bytes would give
    // 430 and is cut to 400.
    std::size_t width = kNarrowestList;
    for (const ProxyMapping& mapping : manager.mappings())
        width = std::max(width, kPixelsPerByte * mapping.name().size());
    return static_cast<int>(std::min<std::size_t>(width + kListMargin, kWidestList));
}

std::string proxies_page_body(ProxyManager& manager, long selected, bool raw) {
    const LockedRef<ProxyManager> held = manager.locked();
    const std::vector<ProxyMapping>& mappings = manager.mappings();
    // The position comes from the query and may be negative or past the end, so it is tested
    // before it is used as an index.
    const bool shown = selected >= 0 && static_cast<std::size_t>(selected) < mappings.size();

    std::string body = "<h3>Proxy Mapping Editor</h3>\r\n<table border=0 cellspacing=0 cellpadding=0><tr>\r\n";
    body += "<td valign=top width=" + format_int(mapping_list_width(manager)) + ">\r\n";
    body += mapping_list_html(manager, selected, raw);
    body += "<br><form action=\"/add-proxy-mapping\" method=\"post\">";
    body += form_token_field();
    body += "<input type=\"submit\" value=\"Add Mapping\"></form>\r\n</td>\r\n";
    body += "<td width=10>&nbsp;&nbsp;</td>\r\n";
    body += "<td valign=top bgcolor=#F8F8F8><form action=\"/update-proxy-mapping\" method=\"post\">\r\n";
    // The mapping is passed by reference into the manager's own list, which the lock held above
    // keeps in place meanwhile.
    if (shown) body += mapping_form(mappings[static_cast<std::size_t>(selected)], selected, raw);
    body += "</form></td>\r\n</tr></table>\r\n";
    return body;
}

void proxies_page(AdminExchange& exchange, ProxyManager& manager) {
    exchange.drain_request_body();
    const Url url = exchange.request_url();
    // Held until the page has been sent.
    const LockedRef<ProxyManager> held = manager.locked();
    const std::string number = url.parameter("no");
    // With no mappings "*" gives -1, which the body treats as nothing selected. A number that
    // can't be read gives 0, the first mapping.
    const long selected =
        number == kLastMapping ? static_cast<long>(manager.mapping_count()) - 1 : parse_int(number, 0);
    const bool raw = parse_int(url.parameter("raw"), 0) != 0;
    send_framed_page(exchange, proxies_page_body(manager, selected, raw), "proxies");
}

void update_proxy_mapping_page(AdminExchange& exchange, ProxyManager& manager) {
    ParameterList form;
    // Nothing is changed unless the form was accepted.
    if (!read_settings_form(exchange, form)) return;
    const long n = parse_int(form.get("mapping_no"), 0);
    std::string position = format_uint(static_cast<unsigned>(n));
    const std::string command = to_lower(trim(form.get("cmd")));
    const std::string raw = raw_digit(parse_int(form.get("raw_view"), 0) != 0);

    // Held until the redirect has been sent.
    const LockedRef<ProxyManager> held = manager.locked();
    // The posted settings count whatever the button; a new name is in "name" afterwards.
    manager.update_mapping_from_form(form);
    // Read after the update, because delete, clone and the moves look the mapping up by the name
    // it has now.
    const std::string name = form.get("name");
    // Asks the manager each time, since delete and clone change the number of mappings.
    const auto count = [&] { return static_cast<long>(manager.mapping_count()); };
    // Also the answer to a command that none of the branches knows: the same mapping in the same
    // view.
    std::string target = editor_url(position, raw);

    if (command == "save" || command == "apply") {
        target += "#submit";
    } else if (command == "raw" || command == "form") {
        // The settings are already stored, so only the view in the address changes.
        target = editor_url(position, command == "raw" ? "1" : "0") + "#submit";
    } else if (command == "delete") {
        manager.delete_mapping(name);
        // The next mapping moves up into the freed position, except when the last was deleted:
        // with three mappings and n = 2, two remain and the editor goes to 1. Position 0 stays
        // even when the list is empty.
        if (n >= count() && n != 0) position = format_uint(static_cast<unsigned>(n - 1));
        // With no mapping left there is nothing to forward to, so forwarding is switched off.
        if (count() == 0) exchange.objects().values.forwarding = false;
        target = editor_url(position, raw);
    } else if (command == "clone") {
        if (manager.copy_mapping(name)) {
            position = kLastMapping;
            if (count() == 1) exchange.objects().values.forwarding = true;
        }
        target = editor_url(position, raw);
    } else if (command == "<") {
        // The editor follows the mapping to its new position only when the move was made;
        // otherwise it stays where it was.
        if (manager.move_mapping(name, n - 1)) position = format_uint(static_cast<unsigned>(n - 1));
        target = editor_url(position, raw);
    } else if (command == ">") {
        if (manager.move_mapping(name, n + 1)) position = format_uint(static_cast<unsigned>(n + 1));
        target = editor_url(position, raw);
    } else if (command == "<<") {
        manager.move_mapping(name, 0);
        target = editor_url("0", raw);
    } else if (command == ">>") {
        // The last index is one less than the count; after the move "*" finds the same place.
        if (manager.move_mapping(name, count() - 1)) position = kLastMapping;
        target = editor_url(position, raw);
    } else if (command == "help") {
        target = kHelpPage;
    }
    // Answering with a redirect means that reloading the editor does not post the form again.
    exchange.finish(exchange.send_redirect(target));
}

void add_proxy_mapping_page(AdminExchange& exchange, ProxyManager& manager) {
    // The form carries nothing but the token.
    ParameterList form;
    if (!read_settings_form(exchange, form)) return;
    {
        // The block releases the lock before the redirect is sent, unlike the update, which keeps
        // it until then.
        const LockedRef<ProxyManager> held = manager.locked();
        manager.add_mapping("");
    }
    exchange.objects().values.forwarding = true;
    exchange.finish(exchange.send_redirect("/proxies?no=*"));
}

}  // namespace kelp
