/*
 * Redirects requests that match a named shortcut to its URL. Settings enter through set, where
 * split_shortcut takes each entry apart and add_shortcut puts it into a new map. A request
 * instance receives the map current at its creation and keeps it, so later changes to the filter
 * do not reach a request in progress. Its process tries the host, then the whole URL, then the
 * site, and stops at the first redirect.
 */
#include "filters/shortcut_filter.h"

#include "foundation/html/html_widgets.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHttpsPrefix = "https://";

bool is_scope_key(std::string_view key) {
    return key == "include" || key == "include_list" || key == "exclude" || key == "exclude_list";
}

}  // namespace

bool split_shortcut(std::string_view text, std::string& name, std::string& url) {
    std::size_t from = 0;
    if (starts_with_ignore_case(text, kHttpPrefix)) {
        from = kHttpPrefix.size();
    } else if (starts_with_ignore_case(text, kHttpsPrefix)) {
        from = kHttpsPrefix.size();
    }
    const std::size_t colon = text.find(':', from);
    if (colon == std::string_view::npos) return false;
    name = to_lower(trim(text.substr(0, colon)));
    url = trim(text.substr(colon + 1));
    return !name.empty() && !url.empty();
}

// Starts with an empty map, not a null pointer, because the other methods dereference shortcuts_
// without a test.
ShortcutFilter::ShortcutFilter() : shortcuts_(std::make_shared<const Shortcuts>()) {}

std::unique_ptr<Filter> ShortcutFilter::create() { return std::make_unique<ShortcutFilter>(); }

// The copy shares the map with this filter until either of them replaces its own.
std::unique_ptr<Filter> ShortcutFilter::clone() const { return std::make_unique<ShortcutFilter>(*this); }

void ShortcutFilter::reset() {
    Filter::reset();
    // Goes to the base directly, as this class's own set swallows the scope keys.
    Filter::set("include", "*");
    shortcuts_ = std::make_shared<const Shortcuts>();
}

std::unique_ptr<HttpRequestFilterInstance> ShortcutFilter::create_request_instance(
    RequestContext& context) const {
    if (shortcuts_->empty()) return nullptr;
    return std::make_unique<ShortcutRequestInstance>(*this, context, shortcuts_);
}

std::string ShortcutFilter::settings_form() const {
    return Filter::settings_form() + html_textarea("Shortcuts", "shortcut_list", shortcuts_text(), 0, 52) +
           "<br>\r\n";
}

// True means that the key is known, not that something was stored: scope keys and malformed
// shortcuts are ignored without an error. A list adds to the shortcuts already there; only reset
// empties the map.
bool ShortcutFilter::set(std::string_view key, std::string_view value) {
    // The scope stays "everywhere".
    if (is_scope_key(key)) return true;
    if (Filter::set(key, value)) return true;
    if (key == "shortcut") {
        add_shortcut(value);
    } else if (key == "shortcut_list") {
        std::size_t at = 0;
        std::string line;
        while (next_line(value, at, line)) add_shortcut(line);
    } else {
        return false;
    }
    return true;
}

void ShortcutFilter::add_shortcut(std::string_view text) {
    std::string name;
    std::string url;
    if (!split_shortcut(text, name, url)) return;
    // The map may be in use by instances and clones, so a changed copy takes its place.
    auto changed = std::make_shared<Shortcuts>(*shortcuts_);
    (*changed)[name] = url;
    shortcuts_ = std::move(changed);
}

bool ShortcutFilter::write_settings(Stream& stream) const {
    // A failed line does not keep the later ones from being written, but makes the result false.
    // The lines have the form that split_shortcut takes apart.
    bool ok = Filter::write_settings(stream);
    for (const auto& [name, url] : *shortcuts_)
        ok = write_setting(stream, "shortcut", name + ": " + url) && ok;
    return ok;
}

bool ShortcutFilter::lookup(std::string_view key, std::string& url) const {
    return lookup(*shortcuts_, key, url);
}

bool ShortcutFilter::lookup(const Shortcuts& shortcuts, std::string_view key, std::string& url) {
    const auto found = shortcuts.find(to_lower(key));
    if (found == shortcuts.end()) return false;
    url = found->second.find("://") == std::string::npos ? std::string(kHttpPrefix) + found->second
                                                         : found->second;
    return true;
}

std::string ShortcutFilter::shortcuts_text() const {
    std::string text;
    for (const auto& [name, url] : *shortcuts_) text += name + ": " + url + "\r\n";
    return text;
}

const FilterRegistrar ShortcutFilter::register_class(ShortcutFilter::kTypeName, ShortcutFilter::create);

ShortcutRequestInstance::ShortcutRequestInstance(const ShortcutFilter& filter, RequestContext& context,
                                                 std::shared_ptr<const Shortcuts> shortcuts)
    : HttpRequestFilterInstance(&filter, &context), shortcuts_(std::move(shortcuts)) {}

bool ShortcutRequestInstance::redirect_unless_same(const Url& target, const Url& request_url) {
    // Redirecting a request to itself would send the browser round for ever, the block list
    // answering each time as the filter did.
    if (target.text_from_parts() == request_url.text_from_parts()) return false;
    redirect(target.to_text());
    return true;
}

void ShortcutRequestInstance::process(HttpRequest&) {
    const Url request_url = context().request_url();
    std::string found;
    // The host: the request's own path, if it has one, replaces the shortcut's.
    if (ShortcutFilter::lookup(*shortcuts_, request_url.host(), found)) {
        Url target(found);
        const std::string path = request_url.path();
        if (!path.empty() && path != "/") target.set_path(path);
        // A target equal to the request does not end the search; the wider names below still get
        // their turn.
        if (redirect_unless_same(target, request_url)) return;
    }
    // The whole URL.
    if (ShortcutFilter::lookup(*shortcuts_, request_url.to_text(), found) &&
        redirect_unless_same(Url(found), request_url))
        return;
    // The site: scheme, host and port, then the same with the path "/".
    Url site;
    site.set_scheme(request_url.scheme());
    site.set_host(request_url.host());
    site.set_port(request_url.port());
    // Both spellings are tried because a name may have been entered with or without the closing
    // slash. Unlike a host match, a site match does not carry the request's path over.
    if (!ShortcutFilter::lookup(*shortcuts_, site.to_text(), found)) {
        site.set_path("/");
        if (!ShortcutFilter::lookup(*shortcuts_, site.to_text(), found)) return;
    }
    redirect_unless_same(Url(found), request_url);
}

}  // namespace kelp
