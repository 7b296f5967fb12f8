/*
 * Maps days to file names and back, lists and prunes the day files of a directory, and writes a
 * whole day at once. Listing accepts a name only if it parses completely, while pruning looks at
 * the prefix and the year alone. Writing goes through a replacement file that takes effect only at
 * the commit.
 */
#include "engine/traffic/traffic_files.h"

#include <algorithm>
#include <cstdio>

#include "foundation/files/directory_listing.h"
#include "foundation/files/file_replacement.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kPrefix = "traffic";

// Expects digits only; parse_traffic_file_name checks that before it calls.
int digits_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::string traffic_file_name(const Date& date) {
    char name[32];
    std::snprintf(name, sizeof name, "traffic%04d%02d%02d", date.year, date.month, date.day);
    return name;
}

std::string traffic_file_path(std::string_view directory, const Date& date) {
    return join_path(directory, traffic_file_name(date));
}

bool parse_traffic_file_name(std::string_view name, Date& date) {
    // The exact length, 7 + 8 = 15, makes the fixed cuts below valid and refuses names with an
    // extension.
    if (name.size() != kPrefix.size() + 8 || !name.starts_with(kPrefix)) return false;
    const std::string_view digits = name.substr(kPrefix.size());
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return false;
    const int year = digits_value(digits.substr(0, 4));
    const int month = digits_value(digits.substr(4, 2));
    const int day = digits_value(digits.substr(6, 2));
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    date.set(year, month, day);
    return true;
}

std::vector<Date> traffic_file_dates(std::string_view directory, const Date& start, const Date& end) {
    std::vector<Date> dates;
    DirectoryListing listing(directory);
    DirectoryEntry entry;
    Date date;
    while (listing.next(entry)) {
        if (entry.is_directory || !parse_traffic_file_name(entry.name(), date)) continue;
        if (compare_dates(date, start) >= 0 && compare_dates(date, end) <= 0) dates.push_back(date);
    }
    // A directory listing promises no order by date, and callers rely on ascending days.
    std::sort(dates.begin(), dates.end(),
              [](const Date& a, const Date& b) { return compare_dates(a, b) < 0; });
    return dates;
}

void delete_old_traffic_files(std::string_view directory, const Date& today) {
    log_debug("Checking old traffic files in " + std::string(directory));
    DirectoryListing listing(directory);
    DirectoryEntry entry;
    while (listing.next(entry)) {
        const std::string& name = entry.name();
        if (!name.starts_with(kPrefix)) continue;
        // For a name that is just "traffic" the cut starts at its end, which gives an empty text
        // and does not throw.
        const int year = parse_int(std::string_view(name).substr(kPrefix.size(), 4), 0);
        // With today in 2026, files of 2025 and later stay and those of 2000 to 2024 go.
        if (year < 2000 || year > 2100 || year >= today.year - 1) continue;
        const std::string path = entry.path();
        if (delete_file(path)) log_proxy().log(kLogInfo, "Deleted old traffic file " + path);
    }
}

bool write_traffic_file(const std::string& path, const std::vector<const TrafficRecord*>& records) {
    FileReplacement file(path);
    if (!file.is_open()) return false;
    {
        BufferedStream out(file.stream());
        for (const TrafficRecord* record : records)
            if (!record->write(out)) return false;
        // Buffered bytes must reach the file before the commit puts it in place, and a failed
        // flush must prevent that commit. The inner block also ends the buffer's life before the
        // file is renamed.
        if (!out.flush()) return false;
    }
    return file.commit();
}

}  // namespace kelp
