// Through which upstream proxies a request may go: the ordered proxy mappings of the proxy
// mappings file ("proxies.cfg"), the first of which that covers a destination decides, and
// one table of every upstream proxy that a mapping names, with its rank. Ranks move with
// each new connection to a proxy and are kept in the proxy state file by a periodic task.
//
// The administration pages read and edit the mappings while they hold the manager's lock
// (`locked`); every edit that changes the list rewrites the mappings file at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/upstream/proxy_entry.h"
#include "engine/upstream/proxy_mapping.h"
#include "engine/upstream/route_choice.h"
#include "foundation/net/host_port.h"
#include "foundation/net/ip_address.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/url/parameter_list.h"
#include "foundation/url/url.h"

namespace kelp {

inline constexpr const char* kNewProxyMappingName = "New Proxy Mapping";

class ProxyManager : public RouteChoice {
public:
    // Every 1400 ms the state task saves changed ranks.
    static constexpr unsigned long kStateSavePeriodMs = 1400;

    // The process-wide manager, made on first use and destroyed at exit.
    static ProxyManager& instance();

    // Schedules the state-saving task on timer, or on the process-wide timer service when
    // null.
    explicit ProxyManager(TimerService* timer = nullptr);
    // Cancels the task (outside the manager's lock) and stops being the route choice.
    ~ProxyManager() override;
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    // The manager with its lock held, for as long as the answer lives. The lock is
    // recursive: every operation below may be called while it is held.
    LockedRef<ProxyManager> locked() { return LockedRef<ProxyManager>(*this, lock_); }
    CriticalSection& lock() { return lock_; }

    // The forwarding switch that `forwarding_enabled` reads (not owned); without one
    // forwarding is on.
    void set_forwarding_switch(const std::atomic<bool>* on);
    // The proxy's own listening address and the machine's addresses: a proxy entry at
    // that address would send every request back here, so it is logged and never offered.
    // Takes effect for the entries made afterwards (the next load makes them all again).
    void set_own_address(const HostPort& listen, std::vector<IpAddress> machine_addresses);

    // Replaces mappings and entries by those of the file at path (none when it cannot be
    // opened); every rank starts at 20.
    void load(const std::string& path);
    // Rewrites the mappings file of the last load; nothing while no file was loaded. False
    // when the file could not be written (logged; the old file stays whole).
    bool save();
    // Restores the ranks that the state file at path keeps for addresses in the table, and
    // remembers path for the saves.
    void load_state(const std::string& path);
    // Writes the state file when a rank changed since the last save. A failed write is
    // logged once and tried again at the next call.
    void save_state_if_modified();

    // The route choice of the upstream streams.
    bool forwarding_enabled() override;
    // The first mapping whose hosts apply to url decides: its proxies best rank first (ties
    // in the mapping's order, equal neighbours once) and its direct flag. No mapping: no
    // proxies, direct true.
    bool select(const Url& url, std::vector<HostPort>& proxies, bool& direct) override;
    // Halves the rank of the proxy at address (delta 0 or below) or adds delta up to 100.
    void report_result(const HostPort& address, int delta) override;

    // Editor operations. Pointers and references to mappings stay valid until the list
    // changes; hold the lock while using them.
    //
    // The first mapping named exactly name, and its position; null when there is none.
    ProxyMapping* find_mapping(std::string_view name, std::size_t* position = nullptr);
    // The trimmed text without a " N" ending (N all digits; empty: "New Proxy Mapping"),
    // when no mapping has that name; else the first of "text 2" ... "text 9998" that is
    // free (the text itself when none is).
    std::string unique_name(std::string_view text);
    // Appends a new mapping (every host, no proxies, direct) under unique_name (name).
    ProxyMapping& add_mapping(std::string_view name);
    // Appends a copy of the named mapping under a unique name derived from its own. The
    // last mapping of the list (the copy; nothing is appended when no mapping has that
    // name); null when the list is empty.
    ProxyMapping* copy_mapping(std::string_view name);
    // Removes the named mapping; false when there is none.
    bool delete_mapping(std::string_view name);
    // Moves the named mapping to position, the others keeping their order; false when the
    // list is empty, position is outside it or no mapping has the name. A mapping already
    // at position answers true and leaves the file alone.
    bool move_mapping(std::string_view name, long position);
    // Applies an update form (decoded fields in order) to the mapping named by its "name"
    // field: the mapping is reset and fed with every field that is a mapping key (the
    // lines of "raw_text" as well, whose "name" line becomes the form's "new_name"). A
    // "new_name" that differs is made unique and given to the mapping, and the form's
    // "name" field then holds it. False, changing nothing, when no mapping has the name.
    bool update_mapping_from_form(ParameterList& form);

    // The mappings in order; hold the lock while reading them.
    const std::vector<ProxyMapping>& mappings() const { return mappings_; }
    std::size_t mapping_count();

    // The entry table as ProxyMapping uses it: the index of the entry at address, appended
    // with the initial rank when there is none; the address of an index.
    std::size_t entry_index(const HostPort& address);
    HostPort entry_address(std::size_t index);
    // A copy of the table, in order of first appearance.
    std::vector<ProxyEntry> entries();
    // A rank changed since the state file was last written.
    bool modified();

private:
    // The address leads back to this proxy's own listening socket.
    bool is_own_address(const HostPort& address) const;
    TimerService& timer();

    CriticalSection lock_;
    TimerService* timer_;
    Thread* save_task_ = nullptr;
    const std::atomic<bool>* forwarding_ = nullptr;
    HostPort own_listen_;
    IpAddress own_listen_ip_;
    std::vector<IpAddress> machine_addresses_;
    std::string mappings_path_;
    std::string state_path_;
    std::vector<ProxyMapping> mappings_;
    std::vector<ProxyEntry> entries_;
    bool modified_ = false;
    // The last state file write failed, and that was logged.
    bool state_write_failed_ = false;
};

// The periodic task that saves the proxy ranks: at every run during the first 299 runs
// after it was made, then at every 16th.
class ProxyStateTask : public Thread {
public:
    explicit ProxyStateTask(ProxyManager& manager) : manager_(&manager) {}
    void run() override;

    std::uint32_t runs() const { return runs_; }

private:
    ProxyManager* manager_;
    std::uint32_t runs_ = 0;
};

}  // namespace kelp
