// The set of ports to which CONNECT tunnels are allowed.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kelp {

class PortSet {
public:
    static constexpr int kHighestPort = 65535;

    // Adds the ports of a list whose items are separated by ',' or ';'.
    void parse(std::string_view text);
    // One item, trimmed: "*" or "all" (any case) opens every port; a number in 0..65535
    // (decimal, hexadecimal or octal) adds that port; anything else is ignored.
    void add_item(std::string_view text);

    // Every port open, or the port in the set.
    bool contains(int port) const;
    // "*" when every port is open, then the ports in ascending order, all joined with
    // ","; "" for an empty set.
    std::string text() const;

    void clear();
    bool all() const { return all_; }
    const std::set<int>& ports() const { return ports_; }
    bool is_empty() const { return !all_ && ports_.empty(); }

    bool operator==(const PortSet&) const = default;

private:
    bool all_ = false;
    std::set<int> ports_;
};

}  // namespace kelp
