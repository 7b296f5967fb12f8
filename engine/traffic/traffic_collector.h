// The grouped, selected and optionally sorted set of traffic records on which the traffic
// logger (one day, by host and user) and the traffic reports (a range of days, grouped by
// the report's kind) work. Records stay ordered by the grouping while they are added, so
// each add is one binary search and at most one insertion, and a day file of many
// hand-overs for one group collapses into one record while it is read.
//
// A collector has no lock: a report's belongs to the thread that renders it, the logger's
// is used only under the logger's lock.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/traffic/name_filter.h"
#include "engine/traffic/traffic_record.h"
#include "filtering/scope/scope.h"
#include "foundation/streams/stream.h"

namespace kelp {

// Which records are one group and merge. Texts compare byte for byte.
enum class TrafficGrouping {
    host_then_user,  // the traffic logger's day
    host,
    domain,          // the base domain of the host
    date,
    // Merged by host while files are read, so that each host receives its category, and
    // by category when finishing.
    category,
    user,            // the stored form
    none,            // everything into one record
};

enum class TrafficSort {
    none,
    by_traffic,  // the largest sum of read and written totals first
};

class TrafficCollector {
public:
    explicit TrafficCollector(TrafficGrouping grouping, TrafficSort sort = TrafficSort::none);

    // The host selection: URL template lists cut at ',' and ';' (an empty include list
    // includes every host). Without one every host passes and no category is asked for.
    void set_hosts(std::string_view include_list, std::string_view exclude_list);
    // The user selection, tested on TrafficRecord::user_display_text.
    NameFilter& users() { return users_; }
    // The category selection; a record without a category is tested when finishing.
    NameFilter& categories() { return categories_; }

    // Drops a record outside the selections, else merges it into its group or inserts a
    // copy. A new group beyond max_groups is dropped (false); true otherwise.
    bool add(const TrafficRecord& record, std::size_t max_groups = kNoLimit);
    // A record {host, user in its stored form, category} with the bytes at the hour and
    // one connect, added.
    void add_connection(int hour, std::string_view host, std::string_view user,
                        std::string_view category, double bytes_read, double bytes_written);

    // Reads records until the stream ends, each with the date unless it is empty, and adds
    // them; afterwards every record without a category gets its host's. Nothing is cleared
    // first. True when the stream ended without an error.
    bool read_file(Stream& in, const Date& date);
    // Clears, then reads the day file of the date in the directory; a missing file gives
    // no records (false).
    bool load_day(std::string_view directory, const Date& date);

    // Once after adds: drops the records that the category selection refuses, regroups by
    // the finish grouping and sorts. Further adds may follow, and another finish.
    void finish();
    void clear();

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const TrafficRecord& at(std::size_t index) const { return *records_[index]; }

    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

private:
    using Records = std::vector<std::unique_ptr<TrafficRecord>>;

    // Inserts or merges by the grouping (the record is moved); false when a new group
    // would pass max_groups.
    static bool insert_grouped(Records& records, TrafficGrouping grouping,
                               std::unique_ptr<TrafficRecord> record, std::size_t max_groups);

    TrafficGrouping add_grouping_;
    TrafficGrouping finish_grouping_;
    TrafficSort sort_;
    bool needs_finishing_ = false;
    // Whether the records are in the add grouping's order, as adds need.
    bool in_add_order_ = true;
    bool hosts_selected_ = false;
    Scope hosts_;
    NameFilter users_;
    NameFilter categories_;
    Records records_;
};

// Clears the collector and reads the day files from start to end, both included, in date
// order; a start after the end loads nothing. Only the files that exist are opened.
void load_traffic_range(std::string_view directory, const Date& start, const Date& end,
                        TrafficCollector& collector);

// Walks the records of a collector.
class TrafficCursor {
public:
    explicit TrafficCursor(const TrafficCollector& collector) : collector_(&collector) {}
    // Copies the next record into out; false at the end.
    bool next(TrafficRecord& out);

private:
    const TrafficCollector* collector_;
    std::size_t index_ = 0;
};

}  // namespace kelp
