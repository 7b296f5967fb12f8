#include "filtering/lists/time_schedule.h"

#include <cstddef>

#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr const char* kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// A digit run stops growing here, so a long run cannot wrap into a valid value.
constexpr int kSaturated = 1 << 20;

// What a reader found: the element, nothing that could start it (which is not
// an error by itself), or a malformed element.
enum class Read { ok, absent, error };

// Reads a schedule text with a cursor. White space is allowed before every
// element: day, time, hour, minute and the marks '-', ',', ':' and ';'.
class ScheduleReader {
public:
    explicit ScheduleReader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    // Steps over the mark when it stands (after white space) at the cursor.
    bool take(char mark) {
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == mark) {
            ++pos_;
            return true;
        }
        return false;
    }

    Read entry(TimeSchedule::Entry& entry) {
        Read days = list(entry.days, &ScheduleReader::day_range);
        if (days == Read::error) return Read::error;
        if (days == Read::absent) {
            entry.days.assign(1, TimeSchedule::kWholeWeek);
            return list(entry.times, &ScheduleReader::time_range);
        }
        if (take(':')) {
            return list(entry.times, &ScheduleReader::time_range) == Read::ok ? Read::ok : Read::error;
        }
        entry.times.assign(1, TimeSchedule::kWholeDay);
        return Read::ok;
    }

private:
    using RangeReader = Read (ScheduleReader::*)(TimeSchedule::Range&);

    // range, then further ranges each after ','.
    Read list(std::vector<TimeSchedule::Range>& ranges, RangeReader read_range) {
        TimeSchedule::Range range;
        Read first = (this->*read_range)(range);
        if (first != Read::ok) return first;
        ranges.push_back(range);
        while (take(',')) {
            if ((this->*read_range)(range) != Read::ok) return Read::error;
            ranges.push_back(range);
        }
        return Read::ok;
    }

    // value, optionally followed by '-' and a value.
    Read range(TimeSchedule::Range& range, Read (ScheduleReader::*read_value)(int&)) {
        Read first = (this->*read_value)(range.from);
        if (first != Read::ok) return first;
        range.to = range.from;
        if (take('-') && (this->*read_value)(range.to) != Read::ok) return Read::error;
        return Read::ok;
    }

    Read day_range(TimeSchedule::Range& r) { return range(r, &ScheduleReader::day); }
    Read time_range(TimeSchedule::Range& r) { return range(r, &ScheduleReader::time); }

    // A run of letters whose first two, lower-cased, begin a day name.
    Read day(int& value) {
        skip_space();
        std::size_t start = pos_;
        while (pos_ < text_.size() && is_alpha(text_[pos_])) ++pos_;
        if (pos_ == start) return Read::absent;
        if (pos_ - start < 2) return Read::error;
        char first = to_lower_char(text_[start]);
        char second = to_lower_char(text_[start + 1]);
        for (int d = 0; d < 7; ++d) {
            if (kDayNames[d][0] == first && kDayNames[d][1] == second) {
                value = d;
                return Read::ok;
            }
        }
        return Read::error;
    }

    // hour (0..23), optionally followed by ':' and minute (0..59); the value is
    // the minute of the day.
    Read time(int& value) {
        int hour = 0;
        Read read = number(hour);
        if (read != Read::ok) return read;
        if (hour > 23) return Read::error;
        int minute = 0;
        if (take(':')) {
            if (number(minute) != Read::ok || minute > 59) return Read::error;
        }
        value = hour * 60 + minute;
        return Read::ok;
    }

    Read number(int& value) {
        skip_space();
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return Read::absent;
        value = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            if (value > kSaturated) value = kSaturated;
            ++pos_;
        }
        return Read::ok;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void append_minute(std::string& out, int minute) {
    out += std::to_string(minute / 60);
    out += ':';
    if (minute % 60 < 10) out += '0';
    out += std::to_string(minute % 60);
}

std::string days_text(const std::vector<TimeSchedule::Range>& days) {
    std::string out;
    if (days.size() == 1 && days[0] == TimeSchedule::kWholeWeek) return out;
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i > 0) out += ',';
        out += kDayNames[days[i].from];
        if (days[i].to != days[i].from) {
            out += '-';
            out += kDayNames[days[i].to];
        }
    }
    return out;
}

std::string times_text(const std::vector<TimeSchedule::Range>& times) {
    std::string out;
    if (times.size() == 1 && times[0] == TimeSchedule::kWholeDay) return out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > 0) out += ',';
        append_minute(out, times[i].from);
        if (times[i].to != times[i].from) {
            out += '-';
            append_minute(out, times[i].to);
        }
    }
    return out;
}

}  // namespace

bool TimeSchedule::parse(std::string_view text) {
    entries_.clear();
    ScheduleReader reader(text);
    while (!reader.at_end()) {
        Entry entry;
        Read read = reader.entry(entry);
        // A text that stops at a character that starts no entry ends here
        // without error, keeping what was read.
        if (read == Read::error) return false;
        if (read == Read::absent) break;
        entries_.push_back(std::move(entry));
        reader.take(';');
    }
    return true;
}

bool TimeSchedule::is_active(int day_of_week, int minute_of_day) const {
    if (entries_.empty()) return true;
    for (const Entry& entry : entries_) {
        bool day = false;
        for (const Range& range : entry.days) day = day || range.holds(day_of_week);
        if (!day) continue;
        for (const Range& range : entry.times)
            if (range.holds(minute_of_day)) return true;
    }
    return false;
}

bool TimeSchedule::is_active(const DateTime& when) const {
    if (entries_.empty()) return true;
    return is_active(when.day_of_week(), when.hour * 60 + when.minute);
}

std::string TimeSchedule::to_text() const {
    std::string out;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        std::string days = days_text(entry.days);
        std::string times = times_text(entry.times);
        std::string text;
        if (!days.empty()) {
            text = days;
            if (!times.empty()) text += ": " + times;
        } else if (!times.empty()) {
            text = times;
        } else if (entries_.size() > 1) {
            // A whole-week, whole-day entry beside others must stay in the
            // text, or the schedule read back would no longer be always active.
            text = "0:00-23:59";
        }
        if (text.empty()) continue;
        out += text;
        if (i + 1 < entries_.size()) out += "; ";
    }
    return out;
}

}  // namespace kelp
