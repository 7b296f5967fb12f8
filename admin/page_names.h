// The names that the proxy's own paths are looked up by: the whole path without its
// leading '/', compared exactly, letter case included.
#pragma once

#include <optional>
#include <string_view>

namespace kelp {

enum class AdminPage {
    null_gif,  // also null.jpg, null.png and null.bmp, all sent as a GIF
    null_swf,
    folder_gif,
    report,
    reports,
    logout,
    filters,
    update_filter,
    new_filter,
    add_filter,
    whitelist,
    update_whitelist,
    proxies,
    update_proxy_mapping,
    add_proxy_mapping,
    toggle,
    toggle_update,
    scheme_not_supported,
};

// The page of a name; none for a name outside the table (no name longer than 20
// characters is in it).
std::optional<AdminPage> find_admin_page(std::string_view name);

}  // namespace kelp
