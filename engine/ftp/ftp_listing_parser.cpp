/*
 * Recognises one line of an FTP listing in four layouts and extracts its name, size, kind and
 * time. parse_listing_line clears the result, chooses a layout from the first byte or a semicolon,
 * and clears again when that parser gives up halfway. The parsers turn calendar dates into seconds
 * since 1970 with days_to_seconds, the Unix one after guess_listing_year when no year is shown;
 * calendar_of_seconds goes the other way. Names are views into the line, whose bytes must
 * therefore outlive the result.
 */
#include "engine/ftp/ftp_listing_parser.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>

namespace kelp {

namespace {

constexpr std::int64_t seconds_per_day = 86400;
constexpr std::int64_t near_limit = 350 * seconds_per_day;
// Calendar inputs are clamped to this, which keeps every sum far inside 64 bits.
constexpr std::int64_t component_limit = 1'000'000'000;

std::int64_t clamp_component(std::int64_t value) {
    return std::clamp(value, -component_limit, component_limit);
}

// A word's value built as value * 10 + (c - '0') over every byte, digits or
// not, as the servers' columns are taken on trust; it saturates at the 64-bit
// range instead of wrapping.
std::int64_t word_value(std::string_view word) {
    constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
    // An empty word stays 0, and "1a" gives 1 * 10 + ('a' - '0') = 59.
    std::int64_t value = 0;
    for (char c : word) {
        std::int64_t next = 0;
        if (__builtin_mul_overflow(value, 10, &next) ||
            __builtin_add_overflow(next, static_cast<unsigned char>(c) - '0', &next))
            next = value < 0 ? low : high;
        value = next;
    }
    return value;
}

constexpr std::array<std::string_view, 12> month_names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

// 0..11 for a three-letter month name in lower, upper or mixed case; -1 otherwise.
int month_of(std::string_view word) {
    if (word.size() != 3) return -1;
    for (std::size_t m = 0; m < month_names.size(); ++m) {
        bool same = true;
        for (std::size_t i = 0; i < 3 && same; ++i) {
            char lower = month_names[m][i];
            same = word[i] == lower || word[i] == lower - 'a' + 'A';
        }
        if (same) return static_cast<int>(m);
    }
    return -1;
}

// Days from 1970-01-01 to a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so that the leap day comes last; January and February belong
    // to the year before. 2024-03-01 gives era 5, yoe 24, doy 0 and doe 24 * 365 + 6 = 8766, hence
    // 5 * 146097 + 8766 - 719468 = 19783 days.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A cursor over one line for the column layouts.
class Cursor {
public:
    explicit Cursor(std::string_view line) : line_(line) {}

    bool at_end() const { return pos_ >= line_.size(); }
    std::size_t position() const { return pos_; }
    std::string_view rest() const { return line_.substr(pos_); }

    // The text up to the first of `stops`, the cursor left on that byte; false
    // (rejecting the line) when no stop byte follows.
    bool up_to(std::string_view stops, std::string_view& text) {
        std::size_t end = line_.find_first_of(stops, pos_);
        if (end == std::string_view::npos) return false;
        text = line_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    // Passes every byte equal to c; false when that reaches the end.
    bool pass_all(char c) {
        while (pos_ < line_.size() && line_[pos_] == c) ++pos_;
        return !at_end();
    }
    // Passes bytes up to the next space; false when that reaches the end.
    bool pass_word() {
        while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
        return !at_end();
    }
    bool next_is(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    // Has no bounds check. Its callers pass only bytes they have already found, so pos_ stays
    // within the line; beyond its size rest() would throw.
    void skip() { ++pos_; }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// "+" list format: facts ended by ',', a TAB before the name.
bool parse_list_format(std::string_view line, ListingLine& out) {
    // Position 0 holds the "+". The facts "r,s120,m86400," give a retrievable file of 120 bytes
    // dated 1970-01-02. The name is everything after the TAB, commas and blanks included.
    std::size_t pos = 1;
    for (;;) {
        std::size_t end = line.find_first_of(",\t", pos);
        if (end == std::string_view::npos) return false;
        std::string_view fact = line.substr(pos, end - pos);
        if (!fact.empty()) {
            std::string_view value = fact.substr(1);
            switch (fact[0]) {
            case '/': out.can_enter = true; break;
            case 'r': out.can_retrieve = true; break;
            case 's':
                out.size_known = true;
                out.size = word_value(value);
                break;
            case 'm':
                out.time_kind = ListingLine::ExactTime;
                out.time = word_value(value);
                break;
            case 'i':
                out.id_known = true;
                out.id = value;
                break;
            default: break;
            }
        }
        pos = end + 1;
        if (line[end] == '\t') break;
    }
    out.name = line.substr(pos);
    return true;
}

// Unix "ls -l": permissions, link count, owner, [group,] size, month, day, time
// or year, name.
bool parse_unix(std::string_view line, ListingLine& out, std::int64_t now) {
    char type = line[0];
    // A link may lead to a file or a directory, so it counts as both; devices, pipes and sockets
    // count as neither.
    out.can_enter = type == 'd' || type == 'l';
    out.can_retrieve = type == '-' || type == 'l';

    int state = 1;
    std::string_view size_word;
    int month = 0;
    std::int64_t day = 0;
    std::size_t pos = 0;
    // Each pass takes one word and skips the blanks after it. In "-rw-r--r-- 1 ann staff 512 Mar 5
    // 14:05 a.txt" state 4 takes "staff" for the size, state 5 replaces it with "512", and "Mar"
    // ends the search: the size is the last word before the month. Without a group column state 4
    // already holds it.
    while (state != 8) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) return false;  // the line ended before the name
        std::string_view word = line.substr(pos, end - pos);
        switch (state) {
        case 1: state = 2; break;
        case 2:
            // Macintosh servers put a "folder" column here and no owner.
            state = (word.size() == 6 && word[0] == 'f') ? 4 : 3;
            break;
        case 3: state = 4; break;
        case 4:
            size_word = word;
            state = 5;
            break;
        case 5:
            if (int m = month_of(word); m >= 0) {
                month = m;
                state = 6;
            } else {
                size_word = word;  // the group column, or a device's numbers
            }
            break;
        case 6:
            day = word_value(word);
            state = 7;
            break;
        case 7: {
            std::size_t colon = (word.size() == 4 && word[1] == ':')   ? 1
                                : (word.size() == 5 && word[2] == ':') ? 2
                                                                        : std::string_view::npos;
            if (colon != std::string_view::npos) {
                std::int64_t hours = clamp_component(word_value(word.substr(0, colon)));
                std::int64_t minutes = clamp_component(word_value(word.substr(colon + 1)));
                out.time_kind = ListingLine::WallClock;
                out.time = days_to_seconds(guess_listing_year(month, day, now), month, day) +
                           hours * 3600 + minutes * 60;
            } else if (word.size() >= 4) {
                out.time_kind = ListingLine::DateOnly;
                out.time = days_to_seconds(word_value(word), month, day);
            } else {
                return false;
            }
            // The name starts one byte after this column, and the continue skips the search for
            // the next word, so that leading blanks stay part of the name.
            out.name = line.substr(end + 1);
            state = 8;
            continue;
        }
        }
        pos = line.find_first_not_of(' ', end);
        if (pos == std::string_view::npos) return false;
    }

    out.size_known = true;
    out.size = word_value(size_word);
    if (type == 'l' && out.name.size() > 3) {
        std::size_t arrow = out.name.find(" -> ");
        if (arrow != std::string_view::npos) out.name = out.name.substr(0, arrow);
    }
    // NetWare servers pad the name with three spaces.
    if ((line[1] == ' ' || line[1] == '[') && out.name.size() > 3 && out.name.starts_with("   "))
        out.name.remove_prefix(3);
    return true;
}

// VMS: NAME.EXT;VERSION  BLOCKS  DD-MMM-YYYY HH:MM:SS  ...
bool parse_vms(std::string_view line, ListingLine& out) {
    std::size_t semicolon = line.find(';');
    out.name = line.substr(0, semicolon);
    // At least one byte must remain: "SRC.DIR;1" is the directory "SRC", but a bare ".DIR" stays a
    // file.
    if (out.name.size() >= 5 && out.name.ends_with(".DIR")) {
        out.name.remove_suffix(4);
        out.can_enter = true;
    } else {
        out.can_retrieve = true;
    }

    Cursor c(line);
    for (std::size_t i = 0; i < semicolon; ++i) c.skip();
    std::string_view day, month, year, hours, minutes;
    // From the semicolon on, the first word is the version and the second the block count; the
    // date follows.
    if (!c.pass_word() || !c.pass_all(' ') || !c.pass_word() || !c.pass_all(' ')) return false;
    if (!c.up_to("-", day) || !c.pass_all('-')) return false;
    if (!c.up_to("-", month) || month_of(month) < 0 || !c.pass_all('-')) return false;
    if (!c.up_to(" ", year) || !c.pass_all(' ')) return false;
    if (!c.up_to(":", hours) || !c.pass_all(':')) return false;
    // The minutes may end at a colon or a blank, so seconds are optional; they are not read. A
    // line that ends right after the minutes is refused.
    if (!c.up_to(": ", minutes)) return false;

    out.time_kind = ListingLine::WallClock;
    out.time = days_to_seconds(word_value(year), month_of(month), word_value(day)) +
               clamp_component(word_value(hours)) * 3600 + clamp_component(word_value(minutes)) * 60;
    return true;
}

// MS-DOS/Windows: MM-DD-YY  HH:MMAM|PM  <DIR>|SIZE  NAME
bool parse_msdos(std::string_view line, ListingLine& out) {
    Cursor c(line);
    std::string_view month, day, year_text, hours_text, minutes;
    if (!c.up_to("-", month) || !c.pass_all('-')) return false;
    if (!c.up_to("-", day) || !c.pass_all('-')) return false;
    if (!c.up_to(" ", year_text) || !c.pass_all(' ')) return false;
    if (!c.up_to(":", hours_text) || !c.pass_all(':')) return false;
    if (!c.up_to("AP", minutes)) return false;

    std::int64_t year = word_value(year_text);
    // Two-digit years turn at 50: 49 is 2049 and 50 is 1950. Numbers of 1000 and more, such as
    // 2024, stay as they are.
    if (year < 50) year += 2000;
    if (year < 1000) year += 1900;
    std::int64_t hours = clamp_component(word_value(hours_text));
    // 12 counts as 0 before the afternoon's 12 hours are added: 12:30AM is 0:30 and 12:30PM is
    // 12:30.
    if (hours == 12) hours = 0;
    if (c.next_is('P')) hours += 12;
    c.skip();  // the A or P
    if (c.next_is('M')) c.skip();
    if (c.at_end() || !c.pass_all(' ')) return false;

    if (c.next_is('<')) {
        out.can_enter = true;
        if (!c.pass_word() || !c.pass_all(' ')) return false;
    } else {
        std::string_view size;
        if (!c.up_to(" ", size) || !c.pass_all(' ')) return false;
        out.size_known = true;
        out.can_retrieve = true;
        out.size = word_value(size);
    }
    out.name = c.rest();
    out.time_kind = ListingLine::WallClock;
    // Months count from 0 in days_to_seconds. The clamp comes before the subtraction, which could
    // overflow on a saturated value.
    out.time = days_to_seconds(year, clamp_component(word_value(month)) - 1, word_value(day)) + hours * 3600 +
               clamp_component(word_value(minutes)) * 60;
    return true;
}

bool is_unix_type(char c) {
    return c == 'b' || c == 'c' || c == 'd' || c == 'l' || c == 'p' || c == 's' || c == '-';
}

}  // namespace

// month counts from 0 and day from 1, and values out of range roll over: month 12 of 2023 is
// January 2024, month -1 is the December before, and day 31 of February 2023 is 3 March.
std::int64_t days_to_seconds(std::int64_t year, std::int64_t month, std::int64_t day) {
    year = clamp_component(year);
    month = clamp_component(month);
    day = clamp_component(day);
    // Carry whole years out of the month, rounding towards minus infinity.
    std::int64_t carry = month >= 0 ? month / 12 : -((11 - month) / 12);
    year = clamp_component(year + carry);
    month -= carry * 12;
    return (days_from_civil(year, month + 1, 1) + day - 1) * seconds_per_day;
}

// Takes the earliest year, from last year on, that puts the date less than 350 days before now. On
// 2024-03-10, Dec 20 is 81 days back in 2023 and stays there; Mar 5 would be 371 days back, so it
// becomes 2024. On 2024-12-31, Jan 5 becomes 2025, five days ahead. A day so far negative that no
// year fits gives the current year.
std::int64_t guess_listing_year(std::int64_t month, std::int64_t day, std::int64_t now) {
    std::int64_t this_year = calendar_of_seconds(now).year;
    for (std::int64_t year = this_year - 1; year <= this_year + 98; ++year)
        if (now - days_to_seconds(year, month, day) < near_limit) return year;
    return this_year;
}

CalendarTime calendar_of_seconds(std::int64_t seconds) {
    // Keep the day count inside the range that days_from_civil's inverse handles.
    constexpr std::int64_t limit = component_limit * 300 * seconds_per_day;
    seconds = std::clamp(seconds, -limit, limit);
    std::int64_t days = seconds / seconds_per_day;
    std::int64_t rest = seconds % seconds_per_day;
    // Division rounds towards zero, so a time before 1970 needs a borrowed day: -1 becomes day -1
    // with 86399 seconds, 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += seconds_per_day;
        --days;
    }
    // Inverse of days_from_civil.
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    // The inner divisions take out the leap days up to doe, so that dividing by 365 gives the
    // year. Day 19783 has doe 8766, and (8766 - 6) / 365 = 24, in era 5 the year 2024.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    CalendarTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year;
    // t.month must be set first.
    t.year = yoe + era * 400 + (t.month <= 2);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

bool parse_listing_line(std::string_view line, ListingLine& out, std::int64_t now) {
    out = ListingLine{};
    // parse_unix reads line[1] without a check of its own, so two bytes are the least.
    if (line.size() < 2 || line.size() > max_listing_line_length) return false;
    bool understood = false;
    // The type letter is tested before the semicolon, so that a Unix line may hold one in its
    // name.
    if (line[0] == '+') understood = parse_list_format(line, out);
    else if (is_unix_type(line[0])) understood = parse_unix(line, out, now);
    else if (line.find(';') != std::string_view::npos) understood = parse_vms(line, out);
    else if (line[0] >= '0' && line[0] <= '9') understood = parse_msdos(line, out);
    if (!understood) out = ListingLine{};
    return understood;
}

bool parse_listing_line(std::string_view line, ListingLine& out) {
    return parse_listing_line(line, out, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace kelp
