/*
 * Builds an ordered list of address ranges from configuration text and answers whether an address
 * is admitted. Each item loses its blanks, has its addresses looked up, is parsed into a range and
 * is then appended with its allow or deny flag. Lookups compare against entries in the order they
 * were added, so adding a narrow exception after a wider range leaves it without effect.
 */
#include "engine/config/ip_access_list.h"

#include <algorithm>
#include <cstdint>

#include "foundation/files/list_items.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Every address but 0.0.0.0 and 255.255.255.255.
const IpRange kEveryAddress{IpAddress(0x00000001u), IpAddress(0xfffffffeu)};

// The item without blanks, which addresses and host names never hold: "10.0.0.1 - 10.0.0.9"
// reads like "10.0.0.1-10.0.0.9".
std::string without_blanks(std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return !is_space(c); });
    return out;
}

// Whether every address that a range text names resolves: both ends of "a-b", the
// address of "a/bits", the address and the dotted mask of "a/mask", or the one address.
bool addresses_resolve(std::string_view range) {
    std::vector<std::string_view> names;
    if (const std::size_t dash = range.find('-'); dash != std::string_view::npos) {
        names = {range.substr(0, dash), range.substr(dash + 1)};
    } else if (const std::size_t slash = range.find('/'); slash != std::string_view::npos) {
        names = {range.substr(0, slash)};
        const std::string_view mask = range.substr(slash + 1);
        if (mask.find('.') != std::string_view::npos) names.push_back(mask);
    } else {
        names = {range};
    }
    return std::all_of(names.begin(), names.end(), [](std::string_view name) {
        std::uint32_t address = 0;
        return !name.empty() && resolve_host(address, name) == 0;
    });
}

void log_left_out(const std::string& why, std::string_view item) {
    log_proxy().log(kLogWarning, "Address list entry " + why + ", left out: " + std::string(item));
}

}  // namespace

bool IpAccessList::add_list(bool allow, std::string_view text) {
    bool all_added = true;
    // The call stands left of &&, so the items after a failed one are still added.
    for (std::string_view item : split_list(text, ",;")) all_added = add_item(allow, item) && all_added;
    return all_added;
}

bool IpAccessList::add_item(bool allow, std::string_view text) {
    const std::string item = without_blanks(text);
    if (item.empty()) return true;
    if (item == "*" || equals_ignore_case(item, "all")) {
        entries_.push_back({allow, kEveryAddress});
        return true;
    }
    if (!addresses_resolve(item)) {
        log_left_out("does not resolve", trim(text));
        return false;
    }
    IpRange range;
    if (!range.parse(item)) {
        log_left_out("is not an address range", trim(text));
        return false;
    }
    entries_.push_back({allow, range});
    return true;
}

bool IpAccessList::allows(IpAddress address) const {
    bool any_allow = false;
    for (const Entry& entry : entries_) {
        if (entry.range.contains(address)) return entry.allow;
        any_allow = any_allow || entry.allow;
    }
    return !any_allow;
}

bool IpAccessList::allows(std::string_view address) const {
    IpAddress ip;
    ip.assign_host(address);
    return allows(ip);
}

}  // namespace kelp
