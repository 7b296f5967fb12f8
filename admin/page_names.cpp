/*
 * Turns a path name into its AdminPage value by binary search in a constant table. The search
 * works only on sorted names, so the order and the length limit are checked while compiling, and a
 * misplaced row stops the build.
 */
#include "admin/page_names.h"

#include <algorithm>
#include <array>

namespace kelp {

namespace {

struct Entry {
    std::string_view name;
    AdminPage page;
};

// Sorted by name, so that a binary search finds a name.
constexpr std::array<Entry, 21> kPages = {{
    {"add-filter", AdminPage::add_filter},
    {"add-proxy-mapping", AdminPage::add_proxy_mapping},
    {"filters", AdminPage::filters},
    {"folder.gif", AdminPage::folder_gif},
    {"logout", AdminPage::logout},
    {"new-filter", AdminPage::new_filter},
    {"null.bmp", AdminPage::null_gif},
    {"null.gif", AdminPage::null_gif},
    {"null.jpg", AdminPage::null_gif},
    {"null.png", AdminPage::null_gif},
    {"null.swf", AdminPage::null_swf},
    {"proxies", AdminPage::proxies},
    {"report", AdminPage::report},
    {"reports", AdminPage::reports},
    {"scheme-not-supported", AdminPage::scheme_not_supported},
    {"toggle", AdminPage::toggle},
    {"toggle-update", AdminPage::toggle_update},
    {"update-filter", AdminPage::update_filter},
    {"update-proxy-mapping", AdminPage::update_proxy_mapping},
    {"update-whitelist", AdminPage::update_whitelist},
    {"whitelist", AdminPage::whitelist},
}};

// The length of "update-proxy-mapping" and "scheme-not-supported"; a longer name in the table
// needs a higher limit here.
constexpr std::size_t kLongestName = 20;

constexpr bool sorted_and_short() {
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        if (kPages[i].name.size() > kLongestName) return false;
        // The comparison is strict, so a name entered twice fails as well as one out of order.
        if (i > 0 && !(kPages[i - 1].name < kPages[i].name)) return false;
    }
    return true;
}
static_assert(sorted_and_short());

}  // namespace

std::optional<AdminPage> find_admin_page(std::string_view name) {
    if (name.size() > kLongestName) return std::nullopt;
    const auto found = std::lower_bound(kPages.begin(), kPages.end(), name,
                                        [](const Entry& entry, std::string_view key) { return entry.name < key; });
    // The search gives the first name not less than the key: "filter" lands on "filters", so
    // equality still has to be tested.
    if (found == kPages.end() || found->name != name) return std::nullopt;
    return found->page;
}

}  // namespace kelp
