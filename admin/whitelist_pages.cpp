/*
 * Serves two settings forms, one for the whitelist texts and one for the filtering and forwarding
 * switches. For each, one function shows the current values and another receives the post, acts on
 * the button that was pressed and answers with a redirect, so that reloading the browser
 * afterwards does not post the form again. The values live in objects shared by the process, so a
 * change reaches beyond the request that made it.
 */
#include "admin/whitelist_pages.h"

#include "admin/form_guard.h"
#include "admin/page_frame.h"
#include "engine/handler/admin_exchange.h"
#include "engine/server/process_objects.h"
#include "filtering/scope/whitelist.h"
#include "foundation/html/html_widgets.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"
#include "foundation/url/parameter_list.h"

namespace kelp {

namespace {

constexpr int kColumns = 52;

// The button's label arrives as the value of cmd, so "Apply" is compared as "apply". Relabelling a
// button means changing the tests in the update functions too.
std::string command_of(const ParameterList& form) { return to_lower(trim(form.get("cmd"))); }

// Where a form target sends the browser: the main page, or the help page.
void finish_with_redirect(AdminExchange& exchange, std::string_view url) {
    exchange.finish(exchange.send_redirect(url));
}

}  // namespace

std::string whitelist_page_body(const Whitelist& list) {
    std::string body = "<h3>Whitelist Editor</h3>\r\n<form action=\"/update-whitelist\" method=\"post\">\r\n";
    body += form_token_field();
    // The names include_list and exclude_list are read back by update_whitelist_page and must be
    // the same in both places.
    body += html_textarea("URLs and URL templates to be exempted from filtering", "include_list",
                          list.include_text(), 0, kColumns);
    body += "<br><br>\r\n";
    body += html_textarea("Exception URLs which will still be filtered", "exclude_list", list.exclude_text(), 0,
                          kColumns);
    body += "<br><br>\r\n";
    body += html_submit("cmd", "Apply", "Save changes");
    body += " ";
    body += html_submit("cmd", "Help", "");
    body += "\r\n</form>\r\n";
    return body;
}

std::string toggle_page_body(bool filtering, bool forwarding) {
    // The relative target resolves to the path /toggle-update.
    std::string body = "<h3>Toggle</h3>\r\n<form action=\"toggle-update\" method=\"post\">\r\n";
    body += form_token_field();
    // A browser leaves an unticked box out of the post, and toggle_update_page relies on reading a
    // missing field as false.
    body += html_checkbox("Filtering", "filtering", "true", filtering);
    body += "<br>\r\n";
    body += html_checkbox("Forwarding", "forwarding", "true", forwarding);
    body += "<br><br>\r\n";
    body += html_submit("cmd", "Apply", "");
    body += "&nbsp;\r\n";
    body += html_submit("cmd", "Help", "");
    body += "</form>\r\n";
    return body;
}

void whitelist_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    send_framed_page(exchange, whitelist_page_body(whitelist()), "whitelist");
}

void update_whitelist_page(AdminExchange& exchange) {
    ParameterList form;
    // On false the function leaves with nothing stored and sends nothing itself.
    if (!read_settings_form(exchange, form)) return;
    const std::string command = command_of(form);
    // Help leaves before anything is stored, so edits typed into the form are not kept.
    if (command == "help") {
        finish_with_redirect(exchange, "/doc/whitelist.html");
        return;
    }
    if (command == "apply") {
        // Each text replaces the whole list, so an entry deleted in the editor is gone and an
        // emptied field clears the list.
        whitelist().set_include_text(form.get("include_list"));
        whitelist().set_exclude_text(form.get("exclude_list"));
    }
    // An unknown command also ends here, with nothing changed.
    finish_with_redirect(exchange, "");
}

void toggle_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    const ServerValues& values = exchange.objects().values;
    send_framed_page(exchange, toggle_page_body(values.filtering.load(), values.forwarding.load()), "toggle");
}

void toggle_update_page(AdminExchange& exchange) {
    ParameterList form;
    if (!read_settings_form(exchange, form)) return;
    const std::string command = command_of(form);
    if (command == "help") {
        finish_with_redirect(exchange, "/doc/toggle-form.html");
        return;
    }
    if (command == "apply") {
        ServerValues& values = exchange.objects().values;
        // Both switches are set on every apply. With only Filtering ticked, the post holds
        // filtering=true and no forwarding, so the first goes on and the second off.
        values.filtering = parse_bool(form.get("filtering"), false);
        values.forwarding = parse_bool(form.get("forwarding"), false);
    }
    finish_with_redirect(exchange, "");
}

}  // namespace kelp
