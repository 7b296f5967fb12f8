// One aggregated line of traffic: the bytes exchanged with one server host for one user on
// one day, by hour, with the number of hand-overs counted into it; and its form in the
// daily traffic files, one "key = value" line per field and an empty line after each record.
#pragma once

#include <string>
#include <string_view>

#include "engine/traffic/traffic_counters.h"
#include "foundation/streams/stream.h"
#include "foundation/time/date_time.h"

namespace kelp {

struct TrafficRecord {
    // The day the record belongs to; the day of the file, never written.
    Date date;
    // The server's host name without the port.
    std::string host;
    // The content category; may be empty.
    std::string category;
    // The stored form: empty for a local or anonymous user, else lower case.
    std::string user;
    // Hand-overs added into the record.
    double connects = 0;
    // Bytes received from servers (the download, "read") and sent to them (the upload,
    // "written").
    TrafficCounters bytes_read;
    TrafficCounters bytes_written;

    // Adds the other's counts and counters; a non-empty category of the other replaces
    // this one's, so the last one given wins.
    void merge(const TrafficRecord& other);

    // "localhost" for a local user, else the user in lower case.
    std::string user_display_text() const;

    // Clears the texts and counts (not the date) and reads the next record: trimmed
    // lines, split at their first '=', up to an empty line that follows at least one such
    // line, or up to the end of the stream. Unknown keys and lines without '=' are
    // passed over. False when no record was read.
    bool read(Stream& in);
    // The record's lines, each ended by CR LF, and the empty line after them; the user
    // line only for a non-local user, the category line only for a category. Stops at
    // the first line that cannot be written (false).
    bool write(Stream& out) const;

    bool operator==(const TrafficRecord&) const = default;
};

// Empty, beginning with "127.0.0." or equal to "localhost".
bool is_local_user(std::string_view user);
// The empty text for a local user, else the user in lower case.
std::string stored_user_text(std::string_view user);

// The text with every control byte (below 0x20, and 0x7F) made '_', so that a name taken
// from a request cannot end a line of a traffic file and forge the lines after it.
std::string traffic_name_text(std::string_view text);

}  // namespace kelp
