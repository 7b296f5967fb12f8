// The days and times of the week at which a filter acts: the value of the
// filter key "time", typed by users as e.g. "mon-fri: 9:00-17:00; sat: 10:00-12:00".
// An empty schedule means always.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/time/date_time.h"

namespace kelp {

class TimeSchedule {
public:
    // An inclusive range of day numbers (0 = Sunday .. 6 = Saturday) or of
    // minutes of the day (0..1439). A range whose from is greater than its to
    // wraps around: {5, 1} holds Friday, Saturday, Sunday and Monday.
    struct Range {
        int from = 0;
        int to = 0;

        bool holds(int value) const {
            return from <= to ? value >= from && value <= to : value >= from || value <= to;
        }
        bool operator==(const Range&) const = default;
    };

    struct Entry {
        std::vector<Range> days;
        std::vector<Range> times;

        bool operator==(const Entry&) const = default;
    };

    static constexpr Range kWholeWeek{1, 0};
    static constexpr Range kWholeDay{0, 1439};

    // Replaces all entries by those of the text. True when the text parsed
    // without error; on an error the entries read before it remain.
    bool parse(std::string_view text);

    // True when there are no entries, or when some entry holds the day of the
    // week of the date and hour * 60 + minute of its time (seconds ignored).
    bool is_active(const DateTime& when) const;
    // The same test for a day of the week (0..6) and a minute of the day (0..1439).
    bool is_active(int day_of_week, int minute_of_day) const;

    // The normal text form, as written to the filters file and shown in the editor.
    std::string to_text() const;

    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const TimeSchedule&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace kelp
