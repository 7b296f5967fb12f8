#include "admin/filter_pages.h"

#include "admin/filter_editor.h"
#include "admin/form_guard.h"
#include "admin/page_frame.h"
#include "engine/handler/admin_exchange.h"
#include "engine/server/process_objects.h"
#include "filtering/blocks/block_list.h"
#include "filtering/manager/filter_manager.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

std::string command_of(const ParameterList& form) { return to_lower(trim(form.get("cmd"))); }

// The form without the token, which is no setting of any filter.
ParameterList settings_fields(const ParameterList& form) {
    ParameterList fields;
    for (const Parameter& field : form)
        if (field.name != kFormTokenName) fields.set(field.name, field.value);
    return fields;
}

std::string editor_url(std::string_view selected, bool raw, bool to_buttons) {
    std::string url = "/filters?no=" + std::string(selected) + "&raw=" + (raw ? "1" : "0");
    if (to_buttons) url += "#submit";
    return url;
}

// The help page of a filter type: "/doc/" + its name in lower case with "-" for blanks.
std::string type_help_url(std::string_view type_name) {
    std::string page = to_lower(type_name);
    for (char& c : page)
        if (c == ' ') c = '-';
    return "/doc/" + page + ".html";
}

// A guarded post of a command that edits the list, run under the manager's lock; the answer
// is the redirect the command chose, sent with the lock released. The recent blocks were made
// by the list as it was: an edit acts on the next request, not only once the watcher has saved
// the list (which drops them as well).
void run_posted_command(AdminExchange& exchange,
                        std::string (*command)(FilterManager&, const ParameterList&, std::atomic<bool>&)) {
    ParameterList form;
    if (!read_settings_form(exchange, form)) return;
    FilterManager& manager = FilterManager::instance();
    const std::shared_ptr<const FilterList> before = manager.snapshot();
    std::string target;
    {
        ScopedLock hold(manager.lock());
        target = command(manager, form, exchange.objects().values.filtering);
    }
    if (manager.snapshot() != before) dynamic_block_list().clear();
    exchange.finish(exchange.send_redirect(target));
}

}  // namespace

std::string run_filter_command(FilterManager& manager, const ParameterList& form,
                               std::atomic<bool>& filtering) {
    ParameterList fields = settings_fields(form);
    const std::string command = command_of(fields);
    const bool raw = parse_int(fields.get("raw_view"), 0) != 0;
    // Every command starts from the edited settings.
    manager.apply_form(fields);
    const std::string name = fields.get("name");

    // The position the form was built with, unless the filter stands elsewhere now (another
    // editor changed the list meanwhile): the commands act on the filter where it is.
    long n = parse_int(fields.get("filter_no"), 0);
    std::size_t found = 0;
    if (manager.find_filter(name, &found)) n = static_cast<long>(found);
    std::string selected = format_uint(static_cast<unsigned>(n));
    const long count = static_cast<long>(manager.filter_count());

    if (command == "save" || command == "apply") return editor_url(selected, raw, true);
    if (contains(command, "raw")) return editor_url(selected, true, true);
    if (contains(command, "form")) return editor_url(selected, false, true);
    if (contains(command, "delete")) {
        if (manager.remove_filter(name)) {
            const long left = count - 1;
            if (n >= left && n != 0) selected = format_uint(static_cast<unsigned>(n - 1));
            if (left == 0) filtering = false;
        }
    } else if (contains(command, "clone")) {
        if (manager.duplicate_filter(name)) selected = "*";
    } else if (command == "<") {
        if (n > 0 && manager.move_filter(name, static_cast<std::size_t>(n - 1)))
            selected = format_uint(static_cast<unsigned>(n - 1));
    } else if (command == ">") {
        if (n >= 0 && n + 1 < count && manager.move_filter(name, static_cast<std::size_t>(n + 1)))
            selected = format_uint(static_cast<unsigned>(n + 1));
    } else if (command == "<<") {
        manager.move_filter(name, 0);
        selected = "0";
    } else if (command == ">>") {
        if (count > 0 && manager.move_filter(name, static_cast<std::size_t>(count - 1))) selected = "*";
    } else if (command == "help") {
        // With no filter at the position there is no type to name: back to the editor.
        const Filter* filter = n >= 0 ? manager.filter_at(static_cast<std::size_t>(n)) : nullptr;
        if (filter) return type_help_url(filter->type_name());
    }
    return editor_url(selected, raw, false);
}

std::string run_add_filter_command(FilterManager& manager, const ParameterList& form,
                                   std::atomic<bool>& filtering) {
    const std::string command = command_of(form);
    if (command == "add") {
        // The name is trimmed by the manager when it makes it unique.
        if (!manager.add_filter(form.get("type"), form.get("name"))) return "/filters";
        if (manager.filter_count() == 1) filtering = true;
        return "/filters?no=*";
    }
    if (command == "help") return "/doc/add-filter-form.html";
    return "/filters";
}

void filters_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    const Url url = exchange.request_url();
    std::string body;
    {
        FilterManager& manager = FilterManager::instance();
        ScopedLock hold(manager.lock());
        const long position = selected_filter_position(manager, url.parameter("no"));
        body = filters_page_body(manager, position, parse_int(url.parameter("raw"), 0) != 0);
    }
    send_framed_page(exchange, body, "filters");
}

void update_filter_page(AdminExchange& exchange) { run_posted_command(exchange, run_filter_command); }

void new_filter_page(AdminExchange& exchange) {
    exchange.drain_request_body();
    std::string body;
    {
        FilterManager& manager = FilterManager::instance();
        ScopedLock hold(manager.lock());
        body = new_filter_page_body(manager);
    }
    send_framed_page(exchange, body, "new-filter");
}

void add_filter_page(AdminExchange& exchange) { run_posted_command(exchange, run_add_filter_command); }

}  // namespace kelp
