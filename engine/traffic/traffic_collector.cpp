/*
 * Gathers traffic records into groups, from single connections or from day files, and prepares
 * them for a reader. add merges each record into a list ordered by the add grouping; finish then
 * regroups by the finish grouping, applies the category selection and sorts by traffic if asked.
 * Two flags track the stage of the list: needs_finishing_ makes a repeated finish do nothing, and
 * in_add_order_ tells add whether its binary search can be used. Records may therefore be added
 * after finish, but finish must run again before the groups are read as final.
 */
#include "engine/traffic/traffic_collector.h"

#include <algorithm>
#include <utility>

#include "engine/traffic/traffic_files.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/files/file_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"
#include "foundation/url/host_name.h"
#include "foundation/url/url.h"

namespace kelp {

namespace {

// Whether a precedes b under the grouping; records that neither precedes are one group.
bool precedes(TrafficGrouping grouping, const TrafficRecord& a, const TrafficRecord& b) {
    switch (grouping) {
    case TrafficGrouping::host_then_user:
        if (a.host != b.host) return a.host < b.host;
        return a.user < b.user;
    case TrafficGrouping::host:
        return a.host < b.host;
    case TrafficGrouping::domain:
        return base_domain(a.host) < base_domain(b.host);
    case TrafficGrouping::date:
        return a.date.is_before(b.date);
    case TrafficGrouping::category:
        return a.category < b.category;
    case TrafficGrouping::user:
        return a.user < b.user;
    case TrafficGrouping::none:
        // No record precedes another, so all of them merge into a single group.
        return false;
    }
    return false;
}

double traffic_of(const TrafficRecord& record) {
    return record.bytes_read.total + record.bytes_written.total;
}

}  // namespace

// Grouping by category waits until finish, because records can arrive without one. Grouped by it
// at once, they would all merge into one group and lose the separate hosts by which read_file
// looks the category up.
TrafficCollector::TrafficCollector(TrafficGrouping grouping, TrafficSort sort)
    : add_grouping_(grouping == TrafficGrouping::category ? TrafficGrouping::host : grouping),
      finish_grouping_(grouping),
      sort_(sort) {}

void TrafficCollector::set_hosts(std::string_view include_list, std::string_view exclude_list) {
    hosts_.set_lists(include_list, exclude_list);
    // Until this is set, add skips the host selection and builds no Url for each record.
    hosts_selected_ = true;
}

// The list must already be in the order of this grouping. The search finds the first group that
// does not precede the record, and that group is the record's own if the record does not precede
// it either: with hosts "a" and "c", a further "c" is merged, while "b" also stops at "c" but is
// inserted before it. The limit refuses only new groups; merging goes on when the list is full.
bool TrafficCollector::insert_grouped(Records& records, TrafficGrouping grouping,
                                      std::unique_ptr<TrafficRecord> record,
                                      std::size_t max_groups) {
    const auto place = std::lower_bound(
        records.begin(), records.end(), record,
        [grouping](const std::unique_ptr<TrafficRecord>& existing,
                   const std::unique_ptr<TrafficRecord>& added) {
            return precedes(grouping, *existing, *added);
        });
    if (place != records.end() && !precedes(grouping, *record, **place)) {
        (*place)->merge(*record);
        return true;
    }
    if (records.size() >= max_groups) return false;
    records.insert(place, std::move(record));
    return true;
}

// A record that the selections leave out answers true, like a stored one: false means only that
// the group limit kept it out.
bool TrafficCollector::add(const TrafficRecord& record, std::size_t max_groups) {
    needs_finishing_ = true;
    if (hosts_selected_ && !hosts_.applies(Url(record.host, Url::authority_first))) return true;
    if (!users_.accepts(record.user_display_text())) return true;
    // An empty category passes for now; read_file may fill it in, and finish applies the selection
    // again to every group.
    if (!record.category.empty() && !categories_.accepts(record.category)) return true;
    if (!in_add_order_) {
        // A finished list is in the finish grouping's order, or sorted: the binary
        // search needs the add grouping's order back.
        std::stable_sort(records_.begin(), records_.end(),
                         [this](const std::unique_ptr<TrafficRecord>& a,
                                const std::unique_ptr<TrafficRecord>& b) {
                             return precedes(add_grouping_, *a, *b);
                         });
        in_add_order_ = true;
    }
    return insert_grouped(records_, add_grouping_, std::make_unique<TrafficRecord>(record),
                          max_groups);
}

void TrafficCollector::add_connection(int hour, std::string_view host, std::string_view user,
                                      std::string_view category, double bytes_read,
                                      double bytes_written) {
    TrafficRecord record;
    record.host = host;
    record.user = stored_user_text(user);
    record.category = category;
    record.bytes_read.add(hour, bytes_read);
    record.bytes_written.add(hour, bytes_written);
    record.connects = 1;
    add(record);
}

bool TrafficCollector::read_file(Stream& in, const Date& date) {
    TrafficRecord record;
    while (record.read(in)) {
        // The date passed in overrides the one in the record; an empty date keeps the record's
        // own.
        if (!date.is_empty()) record.date = date;
        add(record);
    }
    // Looked up after the merging, once for each group that lacks a category instead of once for
    // each record read.
    for (const auto& held : records_) {
        if (held->category.empty())
            held->category = category_lookup().category_of_host(to_lower(held->host));
    }
    // The loop ends the same way at the end of the data and on a failure; the stream's error tells
    // them apart.
    return in.last_error() == 0;
}

bool TrafficCollector::load_day(std::string_view directory, const Date& date) {
    // Cleared before the file is opened, so a day without a file leaves an empty collector and not
    // the previous contents.
    clear();
    FileStream file;
    if (!file.open(traffic_file_path(directory, date), kModeRead)) return false;
    BufferedStream in(file);
    return read_file(in, date);
}

void TrafficCollector::finish() {
    if (!needs_finishing_) return;
    needs_finishing_ = false;
    // Moved out so that records_ starts empty: insert_grouped needs a list in the finish
    // grouping's order, which the old one may not have. Groups refused below stay in the taken
    // list and are freed with it.
    Records taken;
    taken.swap(records_);
    for (auto& record : taken) {
        if (!categories_.accepts(record->category)) continue;
        insert_grouped(records_, finish_grouping_, std::move(record), kNoLimit);
    }
    // False for category grouping and for a list sorted by traffic, which makes the next add
    // restore its own order first.
    in_add_order_ = finish_grouping_ == add_grouping_ && sort_ == TrafficSort::none;
    if (sort_ == TrafficSort::by_traffic) {
        // Largest first; being stable, the sort leaves groups of equal traffic in the order of the
        // grouping.
        std::stable_sort(records_.begin(), records_.end(),
                         [](const std::unique_ptr<TrafficRecord>& a,
                            const std::unique_ptr<TrafficRecord>& b) {
                             return traffic_of(*a) > traffic_of(*b);
                         });
    }
}

void TrafficCollector::clear() {
    records_.clear();
    needs_finishing_ = false;
    in_add_order_ = true;
}

void load_traffic_range(std::string_view directory, const Date& start, const Date& end,
                        TrafficCollector& collector) {
    if (start == end) {
        collector.load_day(directory, start);
        return;
    }
    // load_day clears by itself, but read_file adds to what is there. The range is cleared once,
    // here, so that its days build up together.
    collector.clear();
    for (const Date& day : traffic_file_dates(directory, start, end)) {
        FileStream file;
        if (!file.open(traffic_file_path(directory, day), kModeRead)) continue;
        BufferedStream in(file);
        collector.read_file(in, day);
    }
}

// Hands out a copy and leaves out untouched at the end. The cursor remembers only a position, so
// adding to or finishing the collector between calls can make it skip or repeat groups.
bool TrafficCursor::next(TrafficRecord& out) {
    if (index_ >= collector_->size()) return false;
    out = collector_->at(index_++);
    return true;
}

}  // namespace kelp
