// An ordered list of allow and deny address ranges that decides whether a client
// address may use the proxy or its administration pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/ip_address.h"

namespace kelp {

class IpAccessList {
public:
    struct Entry {
        bool allow = true;
        IpRange range;
    };

    // Appends the entries of a list whose items are separated by ',' or ';'. False when an item
    // was left out.
    bool add_list(bool allow, std::string_view text);
    // Appends one entry. An item that is empty after trimming adds nothing; "*" or "all"
    // (any case) is every address but 0.0.0.0 and 255.255.255.255; anything else is an
    // address range (one address, "a-b", "a/bits" or "a/mask"; host names are resolved
    // now). An item that does not resolve or does not read as a range is logged at
    // WARNING and left out (false), so it can never stand for 0.0.0.0.
    bool add_item(bool allow, std::string_view text);

    // The first entry whose range holds the address decides. An address that no entry
    // holds is allowed when the list has no allow entry (so an empty list allows every
    // address) and denied otherwise: a list that names the allowed addresses admits only
    // those.
    bool allows(IpAddress address) const;
    // The same for an address text (a host name is resolved; one that does not resolve
    // counts as 0.0.0.0).
    bool allows(std::string_view address) const;

    void clear() { entries_.clear(); }
    bool is_empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace kelp
