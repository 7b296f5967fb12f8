/*
 * Counts traffic in two stages. Workers add hand-overs to a pending map under its own short lock;
 * the flush task, or a caller asking for the date or the records, swaps that map out and merges it
 * into the records of one day under the logger's lock. When a hand-over or the clock belongs to
 * another day, the day in memory is written if it has changes and the other day's file is loaded.
 * Opening and closing both go through init, and an empty directory stands for closed.
 */
#include "engine/traffic/traffic_logger.h"

#include <utility>

#include "engine/traffic/traffic_files.h"
#include "foundation/log/log.h"
#include "foundation/text/numbers.h"

namespace kelp {

namespace {

constexpr std::time_t kSecondsPerHour = 3600;

// std::tm counts years from 1900 and months from 0: 126 and 0 give January 2026.
Date date_of(const std::tm& local) {
    Date date;
    date.set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return date;
}

}  // namespace

// The date leads the order, so a batch that spans midnight is merged day by day and collect_locked
// changes files once per day, not back and forth between hosts.
bool TrafficLogger::PendingOrder::operator()(const PendingKey& a, const PendingKey& b) const {
    if (const int c = compare_dates(a.date, b.date)) return c < 0;
    if (a.host != b.host) return a.host < b.host;
    return a.user < b.user;
}

// today() already calls the clock here, so clock_ must stay declared before date_.
TrafficLogger::TrafficLogger(TimerService* timer, Clock clock, std::size_t max_records)
    : timer_(timer), clock_(std::move(clock)), max_records_(max_records), date_(today()) {}

TrafficLogger::~TrafficLogger() {
    close();
    // Another sink may have been installed since; that one is left in place.
    if (&traffic_sink() == this) set_traffic_sink(nullptr);
}

TimerService& TrafficLogger::timer() { return timer_ ? *timer_ : TimerService::instance(); }

std::time_t TrafficLogger::now() const { return clock_ ? clock_() : std::time(nullptr); }

Date TrafficLogger::today() const { return date_of(local_time(now())); }

// Spares a local time conversion per hand-over. A time of 14:25:10 puts the slot's start 25 * 60 +
// 10 = 1510 seconds back, at 14:00:00, and its end 3600 seconds later. A clock set back before the
// start also refreshes the slot.
void TrafficLogger::local_slot(std::time_t time, Date& date, int& hour) {
    if (time < slot_start_ || time >= slot_end_) {
        const std::tm local = local_time(time);
        slot_date_ = date_of(local);
        slot_hour_ = local.tm_hour;
        slot_start_ = time - local.tm_min * 60 - local.tm_sec;
        slot_end_ = slot_start_ + kSecondsPerHour;
    }
    date = slot_date_;
    hour = slot_hour_;
}

void TrafficLogger::record(const std::string& host, const std::string& user,
                           const std::string& category, double bytes_read, double bytes_written) {
    if (host.empty() || (bytes_read < 1 && bytes_written < 1)) return;
    // The texts are prepared before the lock is taken, to keep the time under it short. Spellings
    // of a user that differ only in case share one key.
    PendingKey key{Date(), traffic_name_text(host), traffic_name_text(stored_user_text(user))};
    const std::time_t time = now();
    int hour = 0;
    ScopedLock hold(pending_lock_);
    if (!accepting_) return;
    local_slot(time, key.date, hour);
    auto found = pending_.find(key);
    if (found == pending_.end()) {
        // Only a new pair is refused; pairs already in the map go on counting when it is full.
        if (pending_.size() >= max_records_) {
            ++dropped_;
            return;
        }
        TrafficRecord fresh;
        fresh.date = key.date;
        fresh.host = key.host;
        fresh.user = key.user;
        found = pending_.emplace(std::move(key), std::move(fresh)).first;
    }
    TrafficRecord& counted = found->second;
    counted.bytes_read.add(hour, bytes_read);
    counted.bytes_written.add(hour, bytes_written);
    counted.connects += 1;
    if (!category.empty()) counted.category = category;
}

// The timer runs the flush task with its own lock held and the task takes the logger's
// lock, so the logger schedules and cancels only while it holds none of its own.
void TrafficLogger::init(const std::string& directory) {
    Thread* task = nullptr;
    {
        ScopedLock hold(lock_);
        task = std::exchange(task_, nullptr);
    }
    if (task) timer().cancel(task);
    {
        ScopedLock hold(lock_);
        {
            // Turned off before the collect, so each hand-over is either in the batch for the old
            // directory or refused, and none is carried over into the new one.
            ScopedLock pending(pending_lock_);
            accepting_ = false;
        }
        collect_locked();
        if (dirty_) flush();
        directory_ = directory;
        records_.clear();
        dirty_ = false;
        write_failed_ = false;
        // Closing ends here, with hand-overs still refused and no task scheduled.
        if (directory_.empty()) return;
        date_ = today();
        if (date_.day % 4 == 1) delete_old_traffic_files(directory_, date_);
        records_.load_day(directory_, date_);
        overflow_logged_ = false;
        // Hand-overs are admitted only once the day's records are loaded.
        ScopedLock pending(pending_lock_);
        accepting_ = true;
    }
    Thread* made = timer().schedule(new TrafficFlushTask(*this), kFlushPeriodMs, true);
    if (!made) return;  // the timer service has shut down
    ScopedLock hold(lock_);
    task_ = made;
}

void TrafficLogger::close() { init(std::string()); }

std::string TrafficLogger::directory() {
    ScopedLock hold(lock_);
    return directory_;
}

void TrafficLogger::collect() {
    ScopedLock hold(lock_);
    collect_locked();
}

void TrafficLogger::write_changes() {
    ScopedLock hold(lock_);
    collect_locked();
    if (directory_.empty()) return;
    // Comes after the collect, so late hand-overs of yesterday are merged into their own day
    // first. It also moves the logger past midnight when there is no traffic.
    roll_to(today());
    if (dirty_) flush();
}

Date TrafficLogger::date() {
    ScopedLock hold(lock_);
    collect_locked();
    return date_;
}

std::vector<TrafficRecord> TrafficLogger::records() {
    ScopedLock hold(lock_);
    collect_locked();
    std::vector<TrafficRecord> copy;
    copy.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) copy.push_back(records_.at(i));
    return copy;
}

void TrafficLogger::collect_locked() {
    Pending taken;
    std::size_t dropped = 0;
    {
        ScopedLock hold(pending_lock_);
        // The swap leaves an empty map for the workers; merging and file access then run without
        // their lock.
        taken.swap(pending_);
        dropped = std::exchange(dropped_, 0);
    }
    if (directory_.empty()) return;
    for (const auto& [key, counted] : taken) {
        roll_to(key.date);
        // Pairs refused here, at the limit for the whole day, share one warning with those refused
        // in record.
        if (!records_.add(counted, max_records_)) ++dropped;
        dirty_ = true;
    }
    if (dropped > 0 && !overflow_logged_) {
        log_proxy().log(kLogWarning, "More than " + format_long(static_cast<long>(max_records_)) +
                                         " hosts and users in the traffic of one day; "
                                         "the traffic of further ones is not counted");
        overflow_logged_ = true;
    }
}

// Writes before loading, because load_day clears the records. Loading matters even for a day seen
// before: its earlier counts are in the file, and the next flush replaces that file as a whole.
void TrafficLogger::roll_to(const Date& day) {
    if (day == date_) return;
    if (dirty_) flush();
    date_ = day;
    dirty_ = false;
    write_failed_ = false;
    overflow_logged_ = false;
    records_.load_day(directory_, date_);
}

void TrafficLogger::flush() {
    const std::string path = traffic_file_path(directory_, date_);
    // Borrowed pointers, valid because lock_ is held and nothing is added until the write returns.
    std::vector<const TrafficRecord*> in_order;
    in_order.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) in_order.push_back(&records_.at(i));
    if (write_traffic_file(path, in_order)) {
        dirty_ = false;
        write_failed_ = false;
        return;
    }
    if (!write_failed_) log_error("Failed to write traffic file " + path);
    // Leaves dirty_ set, so the next write_changes tries again.
    write_failed_ = true;
}

void TrafficFlushTask::run() {
    // Runs 1 to 199 write; the next to do so is run 224, which is 7 * 32.
    if (writes_on(++runs_)) {
        logger_->write_changes();
    } else {
        logger_->collect();
    }
}

TrafficLogger& traffic_logger() {
    static TrafficLogger logger;
    // The static's initializer runs once, so later calls do not install the logger again over
    // another sink.
    [[maybe_unused]] static const bool installed = (set_traffic_sink(&logger), true);
    return logger;
}

}  // namespace kelp
