// The daily traffic files in the data directory: "traffic%04d%02d%02d" (year, month, day),
// without extension, each holding every record of its day.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/traffic/traffic_record.h"
#include "foundation/time/date_time.h"

namespace kelp {

// "traffic20260105" for the 5th of January 2026.
std::string traffic_file_name(const Date& date);
// The day file of the date in the directory.
std::string traffic_file_path(std::string_view directory, const Date& date);

// The day of a name of exactly that form ("traffic" and eight digits, a month of 1..12
// and a day of 1..31); false for any other name.
bool parse_traffic_file_name(std::string_view name, Date& date);

// The days from start to end, both included, that have a day file in the directory, in
// date order. The directory is listed once, so that a range of any length costs only
// the files that exist.
std::vector<Date> traffic_file_dates(std::string_view directory, const Date& start, const Date& end);

// Deletes the files whose names begin with "traffic" followed by a year of 2000 to 2100
// that lies before the year before today's, logging each deletion.
void delete_old_traffic_files(std::string_view directory, const Date& today);

// Writes the records in order as the whole day file at path, through a fresh file
// renamed over the old one: a failure leaves the previous file as it was. False
// when the file could not be written.
bool write_traffic_file(const std::string& path, const std::vector<const TrafficRecord*>& records);

}  // namespace kelp
