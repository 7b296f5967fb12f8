// The process-wide owner of the configured filters: the registry of filter types (type
// name -> create function), the ordered list of filters read from the filters file, the
// modified flag and the settings checksum. It loads and saves the filters file, carries out
// the editor's operations, and gives the chain builders the list as it is.
//
// The lock guards the registry, the list and the flags; the editor pages hold it around
// their whole request (it is re-entrant for the holding thread), and every operation takes
// it as well. Chain building does not take it: it reads a snapshot, a list that never
// changes. Every load and edit makes a new list (an edited filter is an edited copy), so a
// running transaction never sees a half-applied edit or reload, and chain building never
// waits for an editor page.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/core/filter.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/time/date_time.h"
#include "foundation/url/parameter_list.h"

namespace kelp {

// Makes a filter of one type with its constructor defaults.
using CreateFilterFunction = std::unique_ptr<Filter> (*)();

// The configured filters in file order, as chain building sees them.
using FilterList = std::vector<std::shared_ptr<const Filter>>;

class FilterManager {
public:
    FilterManager();
    // Stops the activity checks; the filters go with the last list that holds them.
    ~FilterManager();
    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;

    // The process's manager, made on first use (by the first filter type's registration).
    static FilterManager& instance();

    CriticalSection& lock() { return lock_; }

    // The registry, ordered by the bytes of the names: a later registration of a name
    // replaces the earlier one.
    void add_type(std::string_view type_name, CreateFilterFunction create);
    std::size_t type_count() const;
    // "" when n is out of range.
    std::string type_name_at(std::size_t n) const;
    // A new filter of the registered type (compared exactly); null for any other name.
    std::unique_ptr<Filter> create_filter(std::string_view type_name) const;

    // The list. The filters answered stay valid while the caller holds the lock.
    std::size_t filter_count() const;
    const Filter* filter_at(std::size_t position) const;
    // The filter with exactly that name, and its position; null when there is none.
    const Filter* find_filter(std::string_view name, std::size_t* position = nullptr) const;

    // Replaces the list by the filters of the file; a file that cannot be opened gives an
    // empty list. A UTF-8 byte order mark at the start is skipped. A section whose type is
    // not registered is logged as a WARNING with its line number and kept as it was
    // written: it joins no chain, and a save writes it back after the filters.
    void load(const std::string& path);
    // Writes every filter's section to a fresh file that then replaces the old one. The
    // modified flag is cleared only when the new file is in place; a failure is logged as
    // an ERROR and leaves the old file and the flag as they were.
    bool save(const std::string& path);
    // The sum of the filters' checksums of the last load.
    std::uint32_t checksum() const;
    bool is_modified() const;
    // The sections of unregistered types kept by the last load, as written.
    std::vector<std::string> kept_sections() const;

    // The editor's "Apply": the filter named by the field "name" is reset and given every
    // field (the lines of a "raw_text" field one by one, its "name" line as the field
    // "new_name"); a "new_name" that differs from the old name renames it to a unique form
    // of that name, which the field "name" then holds. False when no filter has the name.
    bool apply_form(ParameterList& fields);
    // A new filter of the type at the end of the list, with its constructor defaults and a
    // unique form of the name; null for an unregistered type.
    const Filter* add_filter(std::string_view type_name, std::string_view name);
    // A copy of the named filter at the end of the list, under a unique form of its name.
    const Filter* duplicate_filter(std::string_view name);
    bool remove_filter(std::string_view name);
    // Moves the filter so that it ends at the position (beyond the end: last).
    bool move_filter(std::string_view name, std::size_t position);
    // The trimmed text ("New Filter" when empty) without a trailing " <digits>", when no
    // filter has it; else the first free of it + " 2" ... + " 9998".
    std::string unique_name(std::string_view text) const;

    // The list as it is now; it never changes. Takes a small lock of its own only.
    std::shared_ptr<const FilterList> snapshot() const;

    // Runs every filter's activity check.
    void update_activity(const DateTime& now);
    // The check of the timer task: runs the activity checks when the minute of the time
    // differs from the last check's, unless another thread holds the lock (the task then
    // tries again on its next run). False when it could not take the lock.
    bool check_activity(const DateTime& now);
    // Schedules the activity check every second on the timer, once; the manager cancels it
    // as it goes. Called outside the manager's lock (the timer runs its tasks under its own).
    void start_activity_checks(TimerService& timer);
    void stop_activity_checks();

private:
    // With the lock held.
    std::size_t position_of(std::string_view name) const;
    void publish();
    void note_activity_checked(const DateTime& now);

    mutable CriticalSection lock_;
    bool modified_ = false;
    std::uint32_t checksum_ = 0;
    std::map<std::string, CreateFilterFunction, std::less<>> registry_;
    // Shared with the snapshots: a listed filter changes only in its activity.
    std::vector<std::shared_ptr<Filter>> filters_;
    std::vector<std::string> kept_sections_;

    mutable std::mutex snapshot_lock_;
    std::shared_ptr<const FilterList> snapshot_;

    // Minute of the last activity check (minutes since 1970 of the local time fields).
    std::atomic<long long> checked_minute_{-1};
    std::mutex task_lock_;
    TimerService* timer_ = nullptr;
    Thread* activity_task_ = nullptr;
};

}  // namespace kelp
