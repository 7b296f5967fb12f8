// The Shortcut Filter: short names typed into the browser become full URLs. A shortcut maps
// a name (a word that the browser sends as the host, or a whole URL) to a URL; a request
// whose host, whole URL, or scheme, host and port match a name is redirected to the
// shortcut's URL. It acts in the request-head stage on every URL: its scope cannot be
// narrowed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "filtering/core/filter.h"
#include "filtering/manager/filter_registrar.h"

namespace kelp {

// Name (trimmed, lower-cased) -> URL (trimmed).
using Shortcuts = std::map<std::string, std::string, std::less<>>;

class ShortcutFilter : public Filter {
public:
    static constexpr std::string_view kTypeName = "Shortcut Filter";

    ShortcutFilter();
    static std::unique_ptr<Filter> create();
    std::string_view type_name() const override { return kTypeName; }
    std::unique_ptr<Filter> clone() const override;
    // The base reset with the scope including "*" again, and no shortcuts.
    void reset() override;

    // An instance whenever there is a shortcut, whatever the scope says.
    std::unique_ptr<HttpRequestFilterInstance> create_request_instance(
        RequestContext& context) const override;

    // The common form, then the text area "shortcut_list" of the shortcuts.
    std::string settings_form() const override;
    // The scope keys do nothing; the common keys; "shortcut" (one "name: URL" text, a later
    // one replacing an earlier of the same name) and "shortcut_list" (one per line).
    bool set(std::string_view key, std::string_view value) override;
    // The common lines, then one "shortcut" line per shortcut.
    bool write_settings(Stream& stream) const override;

    // The URL of the shortcut named by the key (compared lower-cased), "http://" put in
    // front when it holds no "://".
    bool lookup(std::string_view key, std::string& url) const;
    static bool lookup(const Shortcuts& shortcuts, std::string_view key, std::string& url);
    // One "name: URL" line per shortcut, each ended by CR LF.
    std::string shortcuts_text() const;
    const Shortcuts& shortcuts() const { return *shortcuts_; }

    static const FilterRegistrar register_class;

private:
    void add_shortcut(std::string_view text);

    // Shared with the instances made from this filter; a change makes a new map.
    std::shared_ptr<const Shortcuts> shortcuts_;
};

// Splits "name: URL" at its first colon, searched after a leading "http://" or "https://"
// (so that a name may be a URL itself); both parts trimmed, the name lower-cased. False
// when there is no colon or either part is empty.
bool split_shortcut(std::string_view text, std::string& name, std::string& url);

// Redirects a request whose host, whole URL, or site (scheme, host and port) names a
// shortcut; a shortcut to the URL asked for itself is passed over.
class ShortcutRequestInstance : public HttpRequestFilterInstance {
public:
    ShortcutRequestInstance(const ShortcutFilter& filter, RequestContext& context,
                            std::shared_ptr<const Shortcuts> shortcuts);
    void process(HttpRequest&) override;

private:
    // Redirects to the target unless it is the request's own URL; true when it did.
    bool redirect_unless_same(const Url& target, const Url& request_url);

    std::shared_ptr<const Shortcuts> shortcuts_;
};

}  // namespace kelp
