/*
 * Prints dates in a fixed layout and reads them from several forms. parse_date_time moves one
 * DateScanner over the text: it tries a leading year first and, if that fails, starts again and
 * expects a weekday word. The scanner's readers advance the cursor even when they fail, so a
 * caller that wants to try another form has to rewind. Text behind the last field, such as GMT, is
 * not examined.
 */
#include "foundation/time/date_text.h"

#include <cstdio>

#include "foundation/text/strings.h"

namespace kelp {

std::string format_date(const Date& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%4d-%02d-%02d", date.year, date.month, date.day);
    return buffer;
}

std::string format_date_time(const DateTime& date_time) {
    char buffer[48];
    // The hour is padded with a space, not a zero, so 8:49:37 stands two spaces after the date.
    std::snprintf(buffer, sizeof buffer, "%4d-%02d-%02d %2d:%02d:%02d", date_time.year,
                  date_time.month, date_time.day, date_time.hour, date_time.minute,
                  date_time.second);
    return buffer;
}

namespace {

// A cursor over the text with the readers of the date forms.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    void rewind(std::size_t position) { pos_ = position; }

    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    // At most max_digits digits after white space; a number reached at the very
    // end of the text reads as 0.
    bool number(int max_digits, int& value) {
        skip_space();
        value = 0;
        // Only a byte that is present and no digit fails. At the end of the text the 0 goes
        // through, which ranged refuses for a month or day but accepts for an hour, minute or
        // second.
        if (pos_ < text_.size() && !is_digit(text_[pos_])) return false;
        for (int i = 0; i < max_digits && pos_ < text_.size() && is_digit(text_[pos_]); ++i) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        return true;
    }

    bool ranged(int max_digits, int low, int high, int& value) {
        return number(max_digits, value) && value >= low && value <= high;
    }

    bool year(int& value) {
        // Two-digit years turn at 70: 94 becomes 1994 and 06 becomes 2006. Years from 100 to 1899
        // and from 2100 up are refused.
        if (!number(4, value) || value >= 2100 || (value >= 100 && value < 1900)) return false;
        if (value < 100) value += value < 70 ? 2000 : 1900;
        return true;
    }

    bool month(int& value) { return ranged(2, 1, 12, value); }
    bool day(int& value) { return ranged(2, 1, 31, value); }

    bool time(int& hour, int& minute, int& second) {
        if (!ranged(2, 0, 23, hour) || !follows(':')) return false;
        ++pos_;
        if (!ranged(2, 0, 59, minute)) return false;
        second = 0;
        if (follows(':')) {
            ++pos_;
            // Bad seconds do not spoil the time: 08:49:75 reads as 08:49:00.
            if (!ranged(2, 0, 59, second)) second = 0;
        }
        return true;
    }

    // One byte that is neither a letter nor a digit is skipped when present.
    void separator() {
        if (pos_ < text_.size() && !is_alnum(text_[pos_])) ++pos_;
    }

    std::string_view word() {
        skip_space();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_alpha(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    bool month_name(int& value) {
        static constexpr const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
        const std::string_view name = word();
        // Three letters decide, so Nov and November both give 11; a shorter word could not be
        // compared.
        if (name.size() < 3) return false;
        for (int i = 0; i < 12; ++i) {
            if (equal_ignore_case_n(name, names[i], 3)) {
                value = i + 1;
                return true;
            }
        }
        return false;
    }

private:
    bool follows(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

DateTime parse_date_time(std::string_view text) {
    // The early returns below hand this back as default-constructed, since set is called only once
    // the fields a form requires have been read.
    DateTime result;
    DateScanner scan(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    // A year takes at most four digits and separators are optional, so 19941106 reads like
    // 1994-11-06.
    if (scan.year(year)) {
        // Numeric form: year, month, day and an optional time of day.
        scan.separator();
        if (!scan.month(month)) return result;
        scan.separator();
        if (!scan.day(day)) {
            // With a missing or invalid day the time is not read at all: 1994-11 gives the first
            // of November at midnight.
            day = 1;
        } else if (!scan.time(hour, minute, second)) {
            // time may have stored an hour or minute before it failed, so all three go back to 0.
            hour = minute = second = 0;
        }
        result.set(year, month, day, hour, minute, second);
        return result;
    }

    // HTTP forms: a weekday word that is not examined, then the fields.
    scan.rewind(0);
    if (scan.word().empty()) return result;
    scan.separator();
    scan.skip_space();
    const std::size_t after_weekday = scan.position();
    // The field behind the weekday tells the HTTP forms apart: a month name means asctime,
    // anything else is tried as a day number.
    if (scan.month_name(month)) {
        // asctime: Sun Nov  6 08:49:37 1994
        if (!scan.day(day) || !scan.time(hour, minute, second) || !scan.year(year)) return result;
    } else {
        // RFC 1123: Sun, 06 Nov 1994 08:49:37 GMT; RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
        scan.rewind(after_weekday);
        // Unlike in the numeric form, a bad day or time here rejects the whole text.
        if (!scan.day(day)) return result;
        scan.separator();
        if (!scan.month_name(month)) return result;
        scan.separator();
        if (!scan.year(year) || !scan.time(hour, minute, second)) return result;
    }
    result.set(year, month, day, hour, minute, second);
    return result;
}

// The time is parsed too, so in the HTTP forms a bad time also costs the date.
Date parse_date(std::string_view text) { return parse_date_time(text).date(); }

}  // namespace kelp
