/*
 * Keeps the ordered list of filters, reads and writes it as a file, applies edits and lets the
 * filters' schedules take effect. Work on the list and the type registry is done under lock_,
 * which must be re-entrant because locked methods call one another. Changes to the list end in
 * publish, which swaps in a new list for snapshot, so snapshot readers need only the briefly held
 * snapshot_lock_. Settings are edited on a clone, while activity is updated in the shared filter
 * objects. A timer task calls check_activity, which does its work once a new minute has begun.
 */
#include "filtering/manager/filter_manager.h"

#include <algorithm>

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::size_t kFileBuffer = 4096;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNewFilterName = "New Filter";
constexpr int kLastNameNumber = 9998;
constexpr unsigned long kActivityCheckPeriodMs = 1000;

// Counts the lines read through it, for the messages that name a line of the file.
class LineCountingReader : public PassThroughStream {
public:
    explicit LineCountingReader(Stream& inner) : PassThroughStream(inner) {}
    // Only successful reads count. load hands this reader to the filters too, so the lines they
    // take with read_line are included in the number a warning gives.
    bool read_line(std::string& out) override {
        if (!inner()->read_line(out)) return false;
        ++lines_;
        return true;
    }
    int lines() const { return lines_; }

private:
    int lines_ = 0;
};

// The timer's task: the filters' schedules act while the proxy runs.
class FilterActivityTask : public Thread {
public:
    explicit FilterActivityTask(FilterManager& manager) : manager_(manager) {}
    void run() override {
        DateTime now;
        now.now();
        manager_.check_activity(now);
    }

private:
    FilterManager& manager_;
};

long long minute_of(const DateTime& time) {
    // The factors 13 and 32 exceed the largest month and day, so no two minutes share a number,
    // though the numbers jump at month ends. They serve only to tell minutes apart, not to measure
    // time. For 2024-03-05 10:07 the days are (2024 * 13 + 3) * 32 + 5 = 842085 and the result is
    // 1212603007.
    long long days = (static_cast<long long>(time.year) * 13 + time.month) * 32 + time.day;
    return (days * 24 + time.hour) * 60 + time.minute;
}

// Whether everything after the last blank of the name is decimal digits (one or more).
bool ends_with_number(std::string_view name, std::size_t& blank) {
    blank = name.rfind(' ');
    // A blank at the very end is ruled out here because all_of is true for an empty range. blank
    // is meaningful only when the result is true: for "Ads 12" it is 3.
    if (blank == std::string_view::npos || blank + 1 == name.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(blank + 1), name.end(), is_digit);
}

bool is_type_line(std::string_view line, std::string& type_name) {
    std::string key;
    // type_name goes to split_key_value before the key is compared, so its content counts only
    // when the result is true.
    return split_key_value(line, key, type_name) && key == "type";
}

}  // namespace

// An empty list rather than null, so a snapshot can be walked before the first load.
FilterManager::FilterManager() : snapshot_(std::make_shared<const FilterList>()) {}

// The timer's task refers to this manager, so it must be cancelled before the members go.
FilterManager::~FilterManager() { stop_activity_checks(); }

FilterManager& FilterManager::instance() {
    static FilterManager manager;
    return manager;
}

void FilterManager::add_type(std::string_view type_name, CreateFilterFunction create) {
    ScopedLock hold(lock_);
    registry_.insert_or_assign(std::string(type_name), create);
}

std::size_t FilterManager::type_count() const {
    ScopedLock hold(lock_);
    return registry_.size();
}

std::string FilterManager::type_name_at(std::size_t n) const {
    ScopedLock hold(lock_);
    if (n >= registry_.size()) return {};
    return std::next(registry_.begin(), static_cast<std::ptrdiff_t>(n))->first;
}

// Returns null for an unknown type or an empty creation function. load and add_filter call this
// with lock_ already held.
std::unique_ptr<Filter> FilterManager::create_filter(std::string_view type_name) const {
    ScopedLock hold(lock_);
    const auto found = registry_.find(type_name);
    if (found == registry_.end() || !found->second) return nullptr;
    return found->second();
}

std::size_t FilterManager::filter_count() const {
    ScopedLock hold(lock_);
    return filters_.size();
}

// The lock is released on return, so the pointer is good only while the list or a held snapshot
// still contains the filter. apply_form puts a new object in the place of the old one even when
// the name stays the same.
const Filter* FilterManager::filter_at(std::size_t position) const {
    ScopedLock hold(lock_);
    return position < filters_.size() ? filters_[position].get() : nullptr;
}

const Filter* FilterManager::find_filter(std::string_view name, std::size_t* position) const {
    ScopedLock hold(lock_);
    const std::size_t found = position_of(name);
    if (found == filters_.size()) return nullptr;
    if (position) *position = found;
    return filters_[found].get();
}

// Takes no lock itself: callers hold lock_ and must keep it while they use the position. The size
// of the list means not found; among equal names the first wins.
std::size_t FilterManager::position_of(std::string_view name) const {
    for (std::size_t i = 0; i < filters_.size(); ++i)
        if (filters_[i]->name() == name) return i;
    return filters_.size();
}

// A file that cannot be opened leaves an empty list, which is published as well. Until the publish
// at the end, snapshot readers go on seeing the former list.
void FilterManager::load(const std::string& path) {
    ScopedLock hold(lock_);
    filters_.clear();
    kept_sections_.clear();
    checksum_ = 0;
    modified_ = false;
    DateTime now;
    now.now();

    FileStream file(path, kModeRead);
    if (file.is_open()) {
        BufferedStream buffered(file, kFileBuffer);
        LineCountingReader reader(buffered);
        std::string line;
        std::string type_name;
        // A type line that ended the kept section before it, still to be handled.
        bool pending = false;
        // While pending is set nothing is read: line still holds the type line that ended the kept
        // section, and reading on would lose it.
        while (pending || reader.read_line(line)) {
            // Left in place, the mark would become part of the first key, and a type line there
            // would go unrecognised.
            if (!pending && reader.lines() == 1 && line.starts_with(kByteOrderMark))
                line.erase(0, kByteOrderMark.size());
            pending = false;
            if (!is_type_line(trim(line), type_name)) continue;
            std::unique_ptr<Filter> filter = create_filter(type_name);
            if (filter) {
                // The filter reads on from the same reader, just after its type line; checksum and
                // activity are taken afterwards, from the loaded settings.
                filter->load_section(reader);
                checksum_ += filter->checksum();
                filter->update_activity(now);
                filters_.push_back(std::move(filter));
                continue;
            }
            log_proxy().log(kLogWarning, "Unknown filter type \"" + type_name + "\" in line " +
                                             std::to_string(reader.lines()) + " of " + path +
                                             "; the section is kept as it is");
            // Collects the section as trimmed lines up to a blank line, the next type line or the
            // end of the file. The blank line is dropped here and written again by save.
            std::string section = trim(line) + "\r\n";
            std::string ignored;
            while (reader.read_line(line)) {
                const std::string trimmed = trim(line);
                if (trimmed.empty()) break;
                if (is_type_line(trimmed, ignored)) {
                    pending = true;
                    break;
                }
                section += trimmed + "\r\n";
            }
            kept_sections_.push_back(std::move(section));
        }
    }
    note_activity_checked(now);
    publish();
}

bool FilterManager::save(const std::string& path) {
    ScopedLock hold(lock_);
    FileReplacement replacement(path);
    bool written = replacement.is_open();
    if (written) {
        BufferedStream writer(replacement.stream(), kFileBuffer);
        for (const auto& filter : filters_) {
            // The write stands to the left of && so that it is tried even after a failure, and one
            // failure keeps written false to the end.
            written = writer.write_line("type = " + std::string(filter->type_name())) && written;
            written = filter->write_section(writer) && written;
        }
        // Kept sections follow all the filters, wherever they stood in the loaded file.
        for (const std::string& section : kept_sections_)
            written = writer.write_string(section + "\r\n") && written;
        // Text may still be waiting in the buffer; without a successful flush the commit below
        // must not happen.
        written = writer.flush() && written;
    }
    // On failure modified_ keeps its value, so pending edits still count as unsaved.
    if (!written || !replacement.commit()) {
        log_error("Error saving filters to " + path);
        return false;
    }
    modified_ = false;
    return true;
}

std::uint32_t FilterManager::checksum() const {
    ScopedLock hold(lock_);
    return checksum_;
}

bool FilterManager::is_modified() const {
    ScopedLock hold(lock_);
    return modified_;
}

std::vector<std::string> FilterManager::kept_sections() const {
    ScopedLock hold(lock_);
    return kept_sections_;
}

bool FilterManager::apply_form(ParameterList& fields) {
    ScopedLock hold(lock_);
    const std::string old_name = fields.get("name");
    const std::size_t position = position_of(old_name);
    if (position == filters_.size()) return false;
    // Snapshots may share the listed filter and be in use by running transactions, so the edit
    // goes to a clone that replaces it only when complete.
    std::unique_ptr<Filter> edited = filters_[position]->clone();
    if (!edited) return false;

    // Must precede the form's settings, which it would otherwise undo.
    edited->reset();
    apply_settings_form(
        fields, [&](const std::string& key, const std::string& value) { edited->set(key, value); }, "type");
    const std::string new_name = trim(fields.get("new_name"));
    if (!new_name.empty() && new_name != old_name) {
        const std::string unique = unique_name(new_name);
        edited->set("name", unique);
        // The name actually given can differ from the one asked for; it is written back so that
        // the caller can find the filter by it.
        fields.set("name", unique);
    }
    // The schedule may have changed: the filter acts by it from now on.
    DateTime now;
    now.now();
    edited->update_activity(now);
    filters_[position] = std::move(edited);
    modified_ = true;
    publish();
    return true;
}

const Filter* FilterManager::add_filter(std::string_view type_name, std::string_view name) {
    ScopedLock hold(lock_);
    std::unique_ptr<Filter> filter = create_filter(type_name);
    if (!filter) return nullptr;
    filter->set_name(unique_name(name));
    filters_.push_back(std::move(filter));
    modified_ = true;
    publish();
    return filters_.back().get();
}

const Filter* FilterManager::duplicate_filter(std::string_view name) {
    ScopedLock hold(lock_);
    const std::size_t position = position_of(name);
    if (position == filters_.size()) return nullptr;
    std::unique_ptr<Filter> copy = filters_[position]->clone();
    if (!copy) return nullptr;
    // The original is still in the list, so its own name is taken: a copy of "Ads" becomes "Ads
    // 2", and a copy of that one "Ads 3".
    copy->set_name(unique_name(copy->name()));
    filters_.push_back(std::move(copy));
    modified_ = true;
    publish();
    return filters_.back().get();
}

bool FilterManager::remove_filter(std::string_view name) {
    ScopedLock hold(lock_);
    const std::size_t position = position_of(name);
    if (position == filters_.size()) return false;
    filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(position));
    modified_ = true;
    publish();
    return true;
}

bool FilterManager::move_filter(std::string_view name, std::size_t position) {
    ScopedLock hold(lock_);
    const std::size_t from = position_of(name);
    if (from == filters_.size()) return false;
    // The target is the index after the move, limited to the last place. Moving B in A B C D to 9
    // gives to = 3: erasing leaves A C D, and inserting at 3 gives A C D B. The size is at least 1
    // here, since the name was found.
    const std::size_t to = std::min(position, filters_.size() - 1);
    if (from == to) return true;
    std::shared_ptr<Filter> filter = std::move(filters_[from]);
    filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(from));
    filters_.insert(filters_.begin() + static_cast<std::ptrdiff_t>(to), std::move(filter));
    modified_ = true;
    publish();
    return true;
}

std::string FilterManager::unique_name(std::string_view text) const {
    ScopedLock hold(lock_);
    // A trailing number is dropped before the search, so "Ads 7" becomes "Ads" when that is free,
    // else the first free name from "Ads 2" on.
    std::string name = trim(text);
    std::size_t blank = 0;
    if (name.empty())
        name = kNewFilterName;
    else if (ends_with_number(name, blank))
        name = trim(std::string_view(name).substr(0, blank));
    if (position_of(name) == filters_.size()) return name;
    for (int number = 2; number <= kLastNameNumber; ++number) {
        std::string numbered = name + " " + std::to_string(number);
        if (position_of(numbered) == filters_.size()) return numbered;
    }
    return name;
}

std::shared_ptr<const FilterList> FilterManager::snapshot() const {
    // Held just to copy the pointer, so readers do not wait for a load or save that holds lock_.
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    return snapshot_;
}

void FilterManager::publish() {
    // Called with lock_ held, as it reads filters_. The new list is built before the snapshot lock
    // is taken, to keep that lock short.
    std::shared_ptr<const FilterList> list =
        std::make_shared<const FilterList>(filters_.begin(), filters_.end());
    {
        std::lock_guard<std::mutex> hold(snapshot_lock_);
        snapshot_.swap(list);
    }
    // The replaced list goes here, outside the snapshot lock, when nothing else holds it.
}

void FilterManager::update_activity(const DateTime& now) {
    ScopedLock hold(lock_);
    // No publish is needed: the list itself is unchanged, and snapshots share these filter
    // objects.
    for (const auto& filter : filters_) filter->update_activity(now);
    note_activity_checked(now);
}

void FilterManager::note_activity_checked(const DateTime& now) {
    // Relaxed order is enough because no other data is read on the strength of this number.
    checked_minute_.store(minute_of(now), std::memory_order_relaxed);
}

bool FilterManager::check_activity(const DateTime& now) {
    // The task runs every second, so most calls end here without touching lock_.
    if (checked_minute_.load(std::memory_order_relaxed) == minute_of(now)) return true;
    // A busy lock is not waited for. The checked minute stays as it was, so the next call tries
    // again.
    if (!lock_.try_enter()) return false;
    // Enters lock_ a second time and leaves it again; the leave below matches try_enter.
    update_activity(now);
    lock_.leave();
    return true;
}

void FilterManager::start_activity_checks(TimerService& timer) {
    std::lock_guard<std::mutex> hold(task_lock_);
    // A second start has no effect while a task is scheduled. The timer is kept by address and
    // must live until the stop.
    if (activity_task_) return;
    timer_ = &timer;
    activity_task_ = timer.schedule(new FilterActivityTask(*this), kActivityCheckPeriodMs, true);
}

void FilterManager::stop_activity_checks() {
    std::lock_guard<std::mutex> hold(task_lock_);
    // The task never takes task_lock_ and does not wait for lock_, so holding task_lock_ here
    // cannot block it. A repeated stop finds no task and does nothing.
    if (activity_task_) timer_->cancel(activity_task_);
    activity_task_ = nullptr;
    timer_ = nullptr;
}

}  // namespace kelp
