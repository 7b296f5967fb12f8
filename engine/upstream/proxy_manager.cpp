/*
 * Picks the upstream proxies for a request and keeps the mappings and ranks behind that choice on
 * disk. Mappings refer to proxies by index into one shared table, so a rank earned through one
 * mapping counts in all of them. The order of set-up matters: set_own_address, then load, which
 * builds the table, then load_state, which only fills in ranks for entries already there. After
 * that select reads the table and report_result changes it. Edits to mappings are saved at once,
 * changed ranks by the timer task.
 */
#include "engine/upstream/proxy_manager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

#include "engine/upstream/proxy_state_file.h"
#include "foundation/files/file_replacement.h"
#include "foundation/files/settings_lines.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::size_t kMappingsFileBuffer = 4096;
constexpr int kLastNameNumber = 9998;
// At 1400 ms a run, the early phase lasts about 7 minutes; afterwards a save comes about every 22
// seconds (16 x 1.4), which bounds the rank changes that a crash can lose.
constexpr std::uint32_t kEarlySaveRuns = 300;
constexpr std::uint32_t kLateSaveEvery = 16;

void log_warning(const std::string& text) { log_proxy().log(kLogWarning, text); }

// The address of a host written as a dotted IPv4 address or "localhost"; no name is looked
// up. False for any other host.
bool literal_address(const std::string& host, IpAddress& address) {
    if (host == "localhost") {
        address = IpAddress(0x7f000001u);
        return true;
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    // IpAddress takes the number in host byte order, as with the loopback constant above, while
    // inet_pton delivers network order.
    address = IpAddress(ntohl(parsed.s_addr));
    return true;
}

bool is_loopback(IpAddress address) { return address.bytes()[0] == 127; }

// The whole text is digits (and there is at least one).
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c); });
}

// A proxy offered for one request: its address and the rank it had then.
struct RankedProxy {
    HostPort address;
    int rank;
};

}  // namespace

ProxyManager& ProxyManager::instance() {
    static ProxyManager manager;
    return manager;
}

// The parameter hides the method of the same name, hence this->timer(), which also handles null.
ProxyManager::ProxyManager(TimerService* timer) : timer_(timer) {
    // No lock of the manager is held here: the timer runs the task with its own lock held.
    save_task_ = this->timer().schedule(new ProxyStateTask(*this), kStateSavePeriodMs, true);
}

ProxyManager::~ProxyManager() {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        task = std::exchange(save_task_, nullptr);
    }
    // A running task waits for the manager's lock while the timer holds its own, so cancelling
    // under our lock could leave both threads waiting for each other.
    if (task) timer().cancel(task);
    // A different route choice installed in the meantime is left in place.
    if (&route_choice() == this) set_route_choice(nullptr);
}

TimerService& ProxyManager::timer() { return timer_ ? *timer_ : TimerService::instance(); }

void ProxyManager::set_forwarding_switch(const std::atomic<bool>* on) {
    ScopedLock hold(lock_);
    forwarding_ = on;
}

void ProxyManager::set_own_address(const HostPort& listen, std::vector<IpAddress> machine_addresses) {
    // Resolving the listening host is what binding to it does as well.
    const IpAddress listen_ip = resolve_address(listen.host);
    // Taken only after the lookup, which may wait on the network and would hold up every select.
    ScopedLock hold(lock_);
    own_listen_ = listen;
    own_listen_ip_ = listen_ip;
    machine_addresses_ = std::move(machine_addresses);
}

bool ProxyManager::is_own_address(const HostPort& address) const {
    if (own_listen_.port == 0 || address.port != own_listen_.port) return false;
    if (address.host == own_listen_.host) return true;
    IpAddress ip;
    if (!literal_address(address.host, ip)) return false;
    if (own_listen_ip_.to_uint32() != 0) return ip == own_listen_ip_;
    // Listening on every address of the machine.
    if (ip.to_uint32() == 0 || is_loopback(ip)) return true;
    return std::find(machine_addresses_.begin(), machine_addresses_.end(), ip) != machine_addresses_.end();
}

void ProxyManager::load(const std::string& path) {
    ScopedLock hold(lock_);
    mappings_path_ = path;
    mappings_.clear();
    // The ranks go with the entries, so after a reload only load_state brings the saved ones back.
    entries_.clear();
    // The name carries over to a following record that has none.
    ProxyMapping working(*this, "");
    working.reset();
    bool has_setting = false;
    const auto end_of_record = [&] {
        // Record ends with no setting before them, as in an empty file, add no mapping.
        if (!has_setting) return;
        mappings_.push_back(working);
        working.reset();
        has_setting = false;
    };
    read_settings_file(
        path,
        [&](const std::string& key, const std::string& value) {
            has_setting = true;
            working.set(key, value);
        },
        end_of_record);
    end_of_record();  // the end of the file ends the last record
}

bool ProxyManager::save() {
    ScopedLock hold(lock_);
    if (mappings_path_.empty()) return true;
    FileReplacement file(mappings_path_);
    bool written = file.is_open();
    if (written) {
        // The inner block ends the buffer's life before commit puts the new file in place.
        BufferedStream out(file.stream(), kMappingsFileBuffer);
        // After the first failed write the remaining mappings are not tried, and commit is not
        // reached.
        for (const ProxyMapping& mapping : mappings_) written = written && mapping.write(out);
        written = written && out.flush();
    }
    if (written && file.commit()) return true;
    log_error("Cannot write the proxy mappings file " + mappings_path_);
    return false;
}

void ProxyManager::load_state(const std::string& path) {
    ScopedLock hold(lock_);
    // Remembered before the read, so that a state file that does not exist yet is still written by
    // a later save.
    state_path_ = path;
    std::vector<ProxyRankRecord> records;
    if (!read_proxy_state_file(path, records)) return;
    for (const ProxyRankRecord& record : records) {
        for (ProxyEntry& entry : entries_) {
            if (entry.address == record.address) {
                entry.rank = record.rank;
                // An address occurs once in the table, because entry_index appends only what it
                // cannot find.
                break;
            }
        }
    }
}

void ProxyManager::save_state_if_modified() {
    ScopedLock hold(lock_);
    if (!modified_ || state_path_.empty()) return;
    // The lock stays held during the write, so the table cannot change halfway, but a select
    // arriving now waits for the disk.
    if (write_proxy_state_file(state_path_, entries_)) {
        modified_ = false;
        state_write_failed_ = false;
        return;
    }
    if (!state_write_failed_) log_error("Cannot write the proxy state file " + state_path_);
    state_write_failed_ = true;
}

bool ProxyManager::forwarding_enabled() {
    const std::atomic<bool>* on;
    {
        ScopedLock hold(lock_);
        // Only the pointer needs the lock; the flag is atomic. The switch must outlive its use
        // here, or be replaced by null first.
        on = forwarding_;
    }
    return !on || on->load();
}

bool ProxyManager::select(const Url& url, std::vector<HostPort>& proxies, bool& direct) {
    direct = false;
    bool found = false;
    // Holds copies, so the sorting below runs without the lock and a rank changed meanwhile cannot
    // upset it.
    std::vector<RankedProxy> offered;
    {
        ScopedLock hold(lock_);
        for (const ProxyMapping& mapping : mappings_) {
            if (!mapping.hosts().applies(url)) continue;
            found = true;
            direct = mapping.direct();
            for (std::size_t index : mapping.proxies()) {
                const ProxyEntry& entry = entries_[index];
                if (!entry.own_address) offered.push_back({entry.address, entry.rank});
            }
            // The first match decides even if it offers nothing. A mapping whose only proxy is our
            // own address, with direct off, yields false, no proxies and direct false: no route at
            // all.
            break;
        }
    }
    proxies.clear();
    if (!found) {
        direct = true;
        return false;
    }
    // Stable, so ties keep the mapping's order: A 20, B 40, C 20 becomes B, A, C.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const RankedProxy& a, const RankedProxy& b) { return a.rank > b.rank; });
    // Only neighbours are compared: with equal ranks A, A, B becomes A, B, while A, B, A stays as
    // it is.
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (i == 0 || !(offered[i].address == offered[i - 1].address)) proxies.push_back(offered[i].address);
    return !proxies.empty();
}

// An address outside the table is ignored, for instance when a reload removed the proxy while a
// connection to it was being made.
void ProxyManager::report_result(const HostPort& address, int delta) {
    ScopedLock hold(lock_);
    for (ProxyEntry& entry : entries_) {
        if (!(entry.address == address)) continue;
        entry.apply_result(delta);
        log_debug(std::string(delta <= 0 ? "Demoting" : "Promoting") + " proxy " + address.to_string() +
                  ", new rank = " + std::to_string(entry.rank));
        modified_ = true;
        return;
    }
}

ProxyMapping* ProxyManager::find_mapping(std::string_view name, std::size_t* position) {
    ScopedLock hold(lock_);
    for (std::size_t i = 0; i < mappings_.size(); ++i) {
        if (mappings_[i].name() != name) continue;
        if (position) *position = i;
        return &mappings_[i];
    }
    return nullptr;
}

std::string ProxyManager::unique_name(std::string_view text) {
    std::string base = trim(text);
    const std::size_t space = base.rfind(' ');
    // A number at the end is dropped and given anew, so copies do not pile up endings: with
    // "Office" and "Office 2" taken, "Office 2" becomes "Office 3", not "Office 2 2". A text that
    // is only a number has no space before it and is kept.
    if (space != std::string::npos && all_digits(std::string_view(base).substr(space + 1))) base.erase(space);
    if (base.empty()) base = kNewProxyMappingName;
    // The answer is free only while the lock is held, so a caller that goes on to use the name
    // must hold it already, as the editor operations here do.
    ScopedLock hold(lock_);
    if (!find_mapping(base)) return base;
    for (int n = 2; n <= kLastNameNumber; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!find_mapping(candidate)) return candidate;
    }
    return base;
}

ProxyMapping& ProxyManager::add_mapping(std::string_view name) {
    ScopedLock hold(lock_);
    // The name is worked out before the element exists, so the new mapping cannot clash with
    // itself.
    mappings_.emplace_back(*this, unique_name(name));
    // A failed save is logged but does not undo the edit: the mapping stays in memory and the next
    // successful save writes it.
    save();
    return mappings_.back();
}

ProxyMapping* ProxyManager::copy_mapping(std::string_view name) {
    ScopedLock hold(lock_);
    if (const ProxyMapping* source = find_mapping(name)) {
        // Copied out first, because push_back may move the list's storage and leave source
        // dangling.
        ProxyMapping copy = *source;
        copy.set_name(unique_name(source->name()));
        mappings_.push_back(std::move(copy));
        save();
    }
    return mappings_.empty() ? nullptr : &mappings_.back();
}

bool ProxyManager::delete_mapping(std::string_view name) {
    ScopedLock hold(lock_);
    std::size_t position = 0;
    if (!find_mapping(name, &position)) return false;
    mappings_.erase(mappings_.begin() + static_cast<long>(position));
    save();
    return true;
}

bool ProxyManager::move_mapping(std::string_view name, long position) {
    ScopedLock hold(lock_);
    if (mappings_.empty() || position < 0 || static_cast<std::size_t>(position) >= mappings_.size()) return false;
    std::size_t from = 0;
    if (!find_mapping(name, &from)) return false;
    const std::size_t to = static_cast<std::size_t>(position);
    if (from == to) return true;
    // Taken out before the erase, which destroys its slot. Position is the final index: in A, B,
    // C, D, moving A to 2 first leaves B, C, D and then gives B, C, A, D, so no correction for the
    // removed slot is needed.
    ProxyMapping moving = std::move(mappings_[from]);
    mappings_.erase(mappings_.begin() + static_cast<long>(from));
    mappings_.insert(mappings_.begin() + static_cast<long>(to), std::move(moving));
    save();
    return true;
}

bool ProxyManager::update_mapping_from_form(ParameterList& form) {
    ScopedLock hold(lock_);
    const std::string name = form.get("name");
    ProxyMapping* mapping = find_mapping(name);
    if (!mapping) return false;
    // An unticked check box sends nothing, so direct stays off unless the form sends it.
    mapping->reset();
    apply_settings_form(form,
                        [&](const std::string& key, const std::string& value) { mapping->set(key, value); });
    // A name that the mapping's record could not hold (a line break in it) is not taken.
    const std::string new_name = trim(form.get("new_name"));
    // An unchanged name must be skipped: unique_name would find this very mapping under it and add
    // a number.
    if (!new_name.empty() && new_name != name && ProxyMapping::fits_on_a_line(new_name)) {
        const std::string unique = unique_name(new_name);
        mapping->set_name(unique);
        // The old name no longer finds the mapping, so whoever uses the form next needs the new
        // one.
        form.set("name", unique);
    }
    save();
    return true;
}

std::size_t ProxyManager::mapping_count() {
    ScopedLock hold(lock_);
    return mappings_.size();
}

// Entries are only appended until the next load clears them, so the indexes that mappings hold
// stay right. The entry of a deleted mapping therefore remains in the table.
std::size_t ProxyManager::entry_index(const HostPort& address) {
    ScopedLock hold(lock_);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].address == address) return i;
    ProxyEntry entry(address);
    // Decided once, when the entry is made; select later reads just the flag.
    entry.own_address = is_own_address(address);
    if (entry.own_address)
        log_warning("Upstream proxy " + address.to_string() +
                    " is this proxy's own listening address; it is skipped (a forwarding loop)");
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
}

HostPort ProxyManager::entry_address(std::size_t index) {
    ScopedLock hold(lock_);
    // An index past the end gives a default HostPort instead of reading outside the table.
    return index < entries_.size() ? entries_[index].address : HostPort();
}

std::vector<ProxyEntry> ProxyManager::entries() {
    ScopedLock hold(lock_);
    return entries_;
}

bool ProxyManager::modified() {
    ScopedLock hold(lock_);
    return modified_;
}

void ProxyStateTask::run() {
    ++runs_;
    // Run 299 is the last early save; the next multiple of 16 is 304, so runs 300 to 303 save
    // nothing.
    if (runs_ < kEarlySaveRuns || runs_ % kLateSaveEvery == 0) manager_->save_state_if_modified();
}

}  // namespace kelp
