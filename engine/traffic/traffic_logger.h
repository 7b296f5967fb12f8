// The traffic logger: counts the bytes that the proxy exchanges with servers per day, per
// server host, user and content category, by local hour, and keeps each day in its file
// "traffic%04d%02d%02d" in the data directory, rewritten by a periodic task.
//
// Counting stays cheap for the workers: a hand-over only adds its bytes to a small map of
// the hand-overs since the last task run, under a lock that nothing else holds for longer
// than a swap. The task moves them into the day's records and writes the file, under the
// logger's own lock, which no worker takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/traffic/traffic_collector.h"
#include "engine/traffic/traffic_record.h"
#include "engine/traffic/traffic_sink.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/timer_service.h"
#include "foundation/time/date_time.h"

namespace kelp {

class TrafficLogger : public TrafficSink {
public:
    // Seconds since 1970.
    using Clock = std::function<std::time_t()>;

    static constexpr unsigned long kFlushPeriodMs = 3100;
    // Host and user pairs counted in one day; hand-overs for further pairs are dropped.
    static constexpr std::size_t kMaxRecords = 200000;

    // Closed. The task is scheduled on timer, or on the process-wide timer service when
    // null; clock gives the present time, the system's when empty; max_records bounds the
    // host and user pairs of a day.
    explicit TrafficLogger(TimerService* timer = nullptr, Clock clock = {},
                           std::size_t max_records = kMaxRecords);
    // Closes the logger and, when it is the installed traffic sink, uninstalls it.
    ~TrafficLogger() override;
    TrafficLogger(const TrafficLogger&) = delete;
    TrafficLogger& operator=(const TrafficLogger&) = delete;

    // One hand-over at the present local hour. Nothing for an empty host, for fewer than
    // one byte either way, or while the logger is closed. Control bytes of the host and
    // the user become '_'; the user is kept in its stored form.
    void record(const std::string& host, const std::string& user, const std::string& category,
                double bytes_read, double bytes_written) override;

    // Writes what is counted into the old directory, then opens the logger on the new one
    // (today's file read back in, the files of the years before last year deleted on the
    // days 1, 5, 9 ... of a month, the flush task scheduled), or leaves it closed when the
    // directory is empty.
    void init(const std::string& directory);
    // init with an empty directory.
    void close();
    // Empty while closed.
    std::string directory();

    // Moves the hand-overs counted since the last call into the day's records; a
    // hand-over of another day first writes the day in memory and reads that day's file.
    void collect();
    // collect, then moves to today when the day has changed, and writes the day's file
    // when something changed since the last successful write. A failed write keeps the
    // changes for the next one and logs one ERROR until a write succeeds.
    void write_changes();

    // The day in memory and a copy of its records, after collect.
    Date date();
    std::vector<TrafficRecord> records();

private:
    struct PendingKey {
        Date date;
        std::string host;
        std::string user;
    };
    struct PendingOrder {
        bool operator()(const PendingKey& a, const PendingKey& b) const;
    };
    using Pending = std::map<PendingKey, TrafficRecord, PendingOrder>;

    TimerService& timer();
    std::time_t now() const;
    Date today() const;
    // With pending_lock_ held: the local day and hour of the time, from the hour's cached
    // bounds while the time lies in them.
    void local_slot(std::time_t time, Date& date, int& hour);
    // With lock_ held.
    void collect_locked();
    void roll_to(const Date& day);
    void flush();

    TimerService* timer_;
    Clock clock_;
    const std::size_t max_records_;

    // Guards the hand-overs since the last collect and the hour's cached bounds.
    CriticalSection pending_lock_;
    bool accepting_ = false;
    Pending pending_;
    std::size_t dropped_ = 0;
    std::time_t slot_start_ = 0;
    std::time_t slot_end_ = 0;
    Date slot_date_;
    int slot_hour_ = 0;

    // Guards the rest; taken before pending_lock_.
    CriticalSection lock_;
    std::string directory_;
    Date date_;
    bool dirty_ = false;
    bool write_failed_ = false;
    bool overflow_logged_ = false;
    TrafficCollector records_{TrafficGrouping::host_then_user};
    Thread* task_ = nullptr;
};

// The periodic task: every run collects the hand-overs; each of the first 199 runs and
// every 32nd after them also writes the changes, so a count reaches the file within about
// 3 s for some ten minutes after each init and within about 100 s after that.
class TrafficFlushTask : public Thread {
public:
    static constexpr std::uint32_t kEagerRuns = 200;
    static constexpr std::uint32_t kLateInterval = 32;

    explicit TrafficFlushTask(TrafficLogger& logger) : logger_(&logger) {}
    void run() override;
    // Whether the run of that number (counted from 1) writes.
    static bool writes_on(std::uint32_t run) { return run < kEagerRuns || run % kLateInterval == 0; }

private:
    TrafficLogger* logger_;
    std::uint32_t runs_ = 0;
};

// The process-wide logger, closed until the server opens it; installed as the traffic sink
// when it is built.
TrafficLogger& traffic_logger();

}  // namespace kelp
