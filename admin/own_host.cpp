/*
 * Compares the host as plain text first, with "localhost", the pseudo domain and the listening
 * host, and parses it as an address only when none of these match. The parsed address then counts
 * as own if it is a loopback address or stands in the list of own addresses.
 */
#include "admin/own_host.h"

#include <algorithm>

#include "foundation/text/strings.h"

namespace kelp {

bool parse_dotted_address(std::string_view text, IpAddress& address) {
    std::uint32_t number = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && is_digit(text[i]) && i - start < 3) value = value * 10 + (text[i++] - '0');
        if (i == start || value > 255) return false;
        number = (number << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    // A part stops after three digits, so the last digit of "1.2.3.1234" is left over and fails
    // here.
    if (i != text.size()) return false;
    address.set_uint32(number);
    return true;
}

bool names_proxy_itself(std::string_view host, const ProxyNames& names) {
    if (host.empty()) return false;
    if (host == "localhost") return true;
    if (!names.pseudo_domain.empty() && host == names.pseudo_domain) return true;
    if (!names.listen_host.empty() && names.listen_host != "*" && host == names.listen_host) return true;
    IpAddress address;
    if (!parse_dotted_address(host, address)) return false;
    if (address.bytes()[0] == 127) return true;
    if (!names.own_addresses) return false;
    const auto& own = *names.own_addresses;
    return std::find(own.begin(), own.end(), address) != own.end();
}

}  // namespace kelp
