/*
 * Gathers ports from list text into an ordered set beside an "every port" flag, and answers
 * membership from the two together.
 */
#include "engine/config/port_set.h"

#include "foundation/files/list_items.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

void PortSet::parse(std::string_view text) {
    for (std::string_view item : split_list(text, ",;")) add_item(item);
}

void PortSet::add_item(std::string_view text) {
    const std::string item = trim(text);
    if (item.empty()) return;
    if (item == "*" || equals_ignore_case(item, "all")) {
        // Ports already held stay in the set, so "443,*" gives the text "*,443".
        all_ = true;
        return;
    }
    // A word would read as 0; only an item that starts as a number names a port.
    if (!is_digit(item.front())) return;
    const int port = parse_int(item, -1);
    // The fallback of -1 fails this test just as 70000 does, so neither adds a port; duplicates
    // merge in the set.
    if (port >= 0 && port <= kHighestPort) ports_.insert(port);
}

bool PortSet::contains(int port) const { return all_ || ports_.count(port) != 0; }

std::string PortSet::text() const {
    std::string out = all_ ? "*" : "";
    for (int port : ports_) {
        if (!out.empty()) out += ',';
        out += format_int(port);
    }
    return out;
}

void PortSet::clear() {
    all_ = false;
    ports_.clear();
}

}  // namespace kelp
