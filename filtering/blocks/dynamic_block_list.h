// The dynamic block list: the requests that filters blocked or redirected lately, per user
// and server, so that the next request for the same page (or for a page under a blocked
// directory) is answered at once, before any chain is built. Records are filed under the
// user-and-host key and the path key (block_keys.h), stamped with the list's time, kept in
// the file "blockcache" of the data directory across runs and dropped after seven days.
//
// A task on the timer thread ticks every 1100 ms: it refreshes the list's time and, some
// ticks after a change, purges old records and saves the file. The wait before a save
// starts at 5 ticks and grows by one with every save, up to 1200.
//
// The list is bounded: a purge shortens the age limit while more than 1000 user-and-host
// keys or more than 100,000 records remain, and between purges no more than kMaxRecords are
// taken.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "filtering/blocks/block_list.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/time/date_time.h"

namespace kelp {

class DynamicBlockList : public BlockList {
public:
    static constexpr unsigned long kTickPeriodMs = 1100;
    // Seven days.
    static constexpr long long kMaxAgeSeconds = 604800;
    // A purge halves its age limit no further than this.
    static constexpr long long kShortestAgeSeconds = 30;
    static constexpr unsigned kFirstSaveTicks = 5;
    static constexpr unsigned kLastSaveTicks = 1200;
    // A purge goes on with a shorter age limit while more remain than these.
    static constexpr std::size_t kCrowdedHosts = 1000;
    static constexpr std::size_t kCrowdedRecords = 100000;
    // Beyond this many records a new one is taken only when a purge makes room.
    static constexpr std::size_t kMaxRecords = 2 * kCrowdedRecords;

    // The tick task runs on timer, or on the process-wide timer service when null.
    explicit DynamicBlockList(TimerService* timer = nullptr);
    // Closes the list (saving it when changed); the process-wide list is uninstalled.
    ~DynamicBlockList() override;
    DynamicBlockList(const DynamicBlockList&) = delete;
    DynamicBlockList& operator=(const DynamicBlockList&) = delete;

    // The process's list, made on first use and installed as the one that filters and the
    // request handler reach through dynamic_block_list.
    static DynamicBlockList& instance();

    // Closes the file open before; with a non-empty path loads the file and starts the tick
    // task. A file that cannot be opened leaves the list empty.
    void open(const std::string& path);
    // Stops the tick task, saves when changed and forgets the path; the records stay.
    void close();

    // Files a copy of the record, stamped with the list's time, under the URL's keys (the
    // path's directory for a directory-wide record), replacing what was there.
    void add(const Url& url, std::string_view user, const BlockRecord& record) override;
    // The record for the exact path key; else the one of the shortest directory above the
    // path that a directory-wide record blocks. A record of one path never answers for
    // another path. Lookups do not look at the age of records.
    bool lookup(const Url& url, std::string_view user, BlockRecord& out) override;
    // Drops the filter's records (names compared exactly); true when any went.
    bool remove_filter(std::string_view filter_name) override;
    // Drops every record and deletes the file (the open one, or after close the one last
    // open); the changed flag stays as it was.
    void clear() override;

    // The periodic step: refreshes the time and saves when a change has waited long enough.
    void tick();
    // Drops records older than seven days, then older than half that, and so on while the
    // list is crowded; true when the list is changed.
    bool purge();
    // Writes every record younger than seven days to a fresh file that replaces the old one.
    // Records whose texts hold a byte below 0x20 stay in memory but are not written. False
    // when the list is closed or the file could not be written (logged; the list stays
    // changed).
    bool save();
    // Replaces the records by those of the file that are younger than seven days; false
    // when the file could not be read to its end.
    bool load();
    // The list's time becomes now (or the given time); the cut-off seven days before it.
    void update_time();
    void update_time(const DateTime& now);

    std::size_t host_count();
    std::size_t record_count();
    bool is_modified();
    unsigned save_threshold();
    // Empty while closed.
    std::string path();

private:
    struct HostEntry {
        std::string user;
        // The host and, when it is not 80, ":" and the port.
        std::string host_part;
        std::map<std::string, BlockRecord, std::less<>> paths;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using Table = std::unordered_map<std::string, HostEntry, KeyHash, std::equal_to<>>;

    // With the lock held.
    void update_time_locked(const DateTime& now);
    bool load_locked();
    bool purge_locked();
    // Files the record under the keys; false when the list is full.
    bool store_locked(std::string_view user, std::string_view host_part, std::string_view path_key,
                      const BlockRecord& record);
    // Removes the records for which drop holds and the entries left empty; the number gone.
    std::size_t erase_records_locked(const std::function<bool(const BlockRecord&)>& drop);
    TimerService& timer();

    CriticalSection lock_;
    // Held by save and clear across writing or deleting the file, so that an older copy
    // never lands after a newer one. Taken before lock_.
    std::mutex file_lock_;
    TimerService* timer_;
    Thread* task_ = nullptr;
    DateTime current_time_;
    DateTime cutoff_;
    unsigned save_threshold_ = kFirstSaveTicks;
    unsigned ticks_ = 0;
    std::string path_;
    std::string last_path_;
    Table table_;
    std::size_t record_count_ = 0;
    bool modified_ = false;
    // The list's time at the last purge that a full list asked for: one purge per time step.
    DateTime full_purge_time_;
};

// The tick task, named "Unknown" as every task without a name of its own.
class BlockListTickTask : public Thread {
public:
    explicit BlockListTickTask(DynamicBlockList& list) : list_(&list) {}
    void run() override { list_->tick(); }

private:
    DynamicBlockList* list_;
};

}  // namespace kelp
