// One proxy mapping: a name, the destinations it covers (a scope of hosts), the upstream
// proxies that may carry their requests, and whether a direct connection is allowed once
// every one of those proxies has failed. Its record in the proxy mappings file is the
// "name", "include", "exclude", "proxy" and "direct" lines that `write` gives and `set`
// reads back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/scope/scope.h"
#include "foundation/streams/stream.h"

namespace kelp {

class ProxyManager;

// The manager's lock guards every mapping it holds; the proxies are indices into the
// manager's table of entries, which the mapping asks for with that lock taken again.
class ProxyMapping {
public:
    // Every host included, no proxies, direct connections allowed.
    ProxyMapping(ProxyManager& manager, std::string name);

    // Nothing included, no proxies, no direct connection; the name stays.
    void reset();

    // Applies one setting of the file, the editor form or its raw text: name, include,
    // exclude, include_list, exclude_list, proxy, proxy_list, direct (keys compared
    // exactly). Include and exclude items keep only their host part, the text before the
    // first '/'. False for any other key, and for a value that holds a byte below 0x20
    // (a line break in it would split the record when it is written back).
    bool set(std::string_view key, std::string_view value);

    // Adds the proxy "host:port" (case, a leading "http://", anything from the first '/'
    // and a "user:password@" part are dropped; no port means 8080) and its entry in the
    // manager's table, made with the initial rank when the address is new. An empty host
    // adds nothing.
    void add_proxy(std::string_view text);

    // The record: name, the hosts scope, one "proxy = host:port" line per proxy, direct,
    // then an empty line, every line ended by CR LF.
    bool write(Stream& out) const;
    // "host:port" CR LF per proxy, in order: the editor's proxy list.
    std::string proxy_list_text() const;
    // The settings of the mapping editor's form: "new_name", the hosts' "include_list" and
    // "exclude_list", "proxy_list" and the "direct" check box, every value escaped.
    std::string editor_form_html() const;

    // The value holds no byte below 0x20, so that its line in the file stays one line.
    static bool fits_on_a_line(std::string_view value);

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    const Scope& hosts() const { return hosts_; }
    // Indices into the manager's entry table, in the order given; one may appear twice.
    const std::vector<std::size_t>& proxies() const { return proxies_; }
    bool direct() const { return direct_; }

private:
    ProxyManager* manager_;
    std::string name_;
    Scope hosts_;
    std::vector<std::size_t> proxies_;
    bool direct_ = true;
};

}  // namespace kelp
