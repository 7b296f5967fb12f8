/*
 * Builds a proxy mapping from text settings and turns it back into text for the settings file and
 * the editor page. List keys and single keys end in the same host scope and proxy vector, and
 * every proxy text passes through add_proxy. Proxies are held as indices, so writing looks their
 * addresses up in the manager again. Settings add to what is there, so replacing a mapping's lists
 * needs reset first.
 */
#include "engine/upstream/proxy_mapping.h"

#include <algorithm>

#include "engine/upstream/proxy_manager.h"
#include "filtering/scope/include_exclude_editor.h"
#include "foundation/html/html_widgets.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr int kDefaultProxyPort = 8080;
constexpr int kNameFieldSize = 40;
constexpr int kProxyListColumns = 52;

// The text before the first '/': a mapping decides by host and port, never by path.
std::string_view host_part(std::string_view item) { return item.substr(0, item.find('/')); }

// Calls add for every trimmed, non-empty line of the text that holds no control byte.
template <typename Add>
void for_each_item_line(std::string_view text, Add add) {
    std::size_t position = 0;
    std::string line;
    while (next_line(text, position, line)) {
        const std::string item = trim(line);
        // An item with a control byte inside is skipped without a signal, so the list keys still
        // answer true.
        if (!item.empty() && ProxyMapping::fits_on_a_line(item)) add(item);
    }
}

}  // namespace

bool ProxyMapping::fits_on_a_line(std::string_view value) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be refused.
    return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

ProxyMapping::ProxyMapping(ProxyManager& manager, std::string name)
    : manager_(&manager), name_(std::move(name)) {}

void ProxyMapping::reset() {
    hosts_.clear();
    proxies_.clear();
    // A browser sends nothing for a cleared check box, so when a form is applied after this, a
    // missing direct setting leaves direct connections off.
    direct_ = false;
}

bool ProxyMapping::set(std::string_view key, std::string_view value) {
    // List values hold line breaks by nature, so they are handled before the one-line check below,
    // which would refuse them whole.
    if (key == "include_list" || key == "exclude_list") {
        const bool include = key == "include_list";
        for_each_item_line(value, [&](const std::string& item) {
            if (include)
                hosts_.add_include(host_part(item));
            else
                hosts_.add_exclude(host_part(item));
        });
        return true;
    }
    if (key == "proxy_list") {
        for_each_item_line(value, [&](const std::string& item) { add_proxy(item); });
        return true;
    }
    if (!fits_on_a_line(value)) return false;
    if (key == "name") {
        name_ = std::string(value);
    } else if (key == "include") {
        hosts_.add_include(host_part(value));
    } else if (key == "exclude") {
        hosts_.add_exclude(host_part(value));
    } else if (key == "proxy") {
        add_proxy(value);
    } else if (key == "direct") {
        direct_ = parse_bool(value, false);
    } else {
        return false;
    }
    return true;
}

void ProxyMapping::add_proxy(std::string_view text) {
    // The text is cut down in steps: "Bob:pw@ProxyA:3128/x" is lowered, then loses the path and
    // the login, which leaves "proxya:3128".
    std::string address = to_lower(trim(text));
    if (address.starts_with(kHttpPrefix)) address.erase(0, kHttpPrefix.size());
    // Only host and port lead anywhere; the rest of a URL is dropped.
    if (const std::size_t slash = address.find('/'); slash != std::string::npos) address.erase(slash);
    // Logins to upstream proxies are not supported: without this cut the text before the
    // first ':' would be taken for the proxy's host.
    bool login_dropped = false;
    // The last '@' is taken, so a password that holds one is cut away whole: "u:a@b@proxy:3128"
    // gives "proxy:3128".
    if (const std::size_t at = address.rfind('@'); at != std::string::npos) {
        address.erase(0, at + 1);
        login_dropped = true;
    }
    HostPort proxy(address);
    if (proxy.host.empty()) return;
    if (proxy.port == 0) proxy.port = kDefaultProxyPort;
    // The warning waits until the host is known to be there and the port is filled in, so it names
    // the address that is stored.
    if (login_dropped)
        log_proxy().log(kLogWarning, "Upstream proxy " + proxy.to_string() +
                                         ": logins to upstream proxies are not supported, the user name "
                                         "and password were dropped");
    proxies_.push_back(manager_->entry_index(proxy));
}

bool ProxyMapping::write(Stream& out) const {
    if (!out.write_line("name = " + name_) || !hosts_.write_settings(out, "include", "exclude"))
        return false;
    for (std::size_t index : proxies_)
        if (!out.write_line("proxy = " + manager_->entry_address(index).to_string())) return false;
    return out.write_line(std::string("direct = ") + bool_text(direct_)) && out.write_line("");
}

std::string ProxyMapping::proxy_list_text() const {
    std::string text;
    for (std::size_t index : proxies_) text += manager_->entry_address(index).to_string() + "\r\n";
    return text;
}

std::string ProxyMapping::editor_form_html() const {
    // The other fields carry keys that set accepts, but "new_name" is refused there, so a rename
    // takes a call of its own.
    std::string html = "<table border=0 cellpadding=0 cellspacing=0>\r\n<tr>";
    // "new_name": the update renames through it, "name" keeps the name the page was made with.
    html += html_text_input("Name", "new_name", name_, kNameFieldSize, true);
    html += "</tr>\r\n</table><br>\r\n";
    html += include_exclude_editor("Hosts", "", hosts_);
    html += "<br>\r\n";
    html += html_textarea("Forward to one of these proxies", "proxy_list", proxy_list_text(), 0, kProxyListColumns);
    html += "<br><br>\r\n";
    html += html_checkbox("Direct connect if no proxies available", "direct", "true", direct_);
    html += "<br>\r\n";
    return html;
}

}  // namespace kelp
