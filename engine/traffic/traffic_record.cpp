/*
 * Merges traffic records and converts them to and from blocks of "key = value" lines. Users are
 * reduced to one stored form when read, in which a local user is empty and gets no line when
 * written. Names pass through the control byte filter on the way out, since a line break inside
 * one would split the block.
 */
#include "engine/traffic/traffic_record.h"

#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be negative
// and count as control bytes.
constexpr bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
}

bool write_field(Stream& out, std::string_view key, std::string_view value) {
    std::string line(key);
    line += " = ";
    line += value;
    return out.write_line(line);
}

}  // namespace

void TrafficRecord::merge(const TrafficRecord& other) {
    connects += other.connects;
    bytes_read.add(other.bytes_read);
    bytes_written.add(other.bytes_written);
    if (!other.category.empty()) category = other.category;
}

std::string TrafficRecord::user_display_text() const {
    return is_local_user(user) ? std::string("localhost") : to_lower(user);
}

bool TrafficRecord::read(Stream& in) {
    // Everything but the date is reset, since a record without a user or category line must not
    // keep the values of the one read before it.
    host.clear();
    category.clear();
    user.clear();
    connects = 0;
    bytes_read.zero();
    bytes_written.zero();
    bool started = false;
    std::string line;
    std::string key;
    std::string value;
    while (in.read_line(line)) {
        const std::string trimmed = trim(line);
        if (trimmed.empty()) {
            // Empty lines ahead of a record are skipped; the first one after a key line ends it.
            if (started) return true;
            continue;
        }
        if (!split_key_value(trimmed, key, value)) continue;
        started = true;
        if (key == "host") {
            // A key that occurs twice in a block keeps its last value; the counters too, as
            // read_text zeroes them first.
            host = value;
        } else if (key == "user" || key == "client") {
            user = stored_user_text(value);
        } else if (key == "category") {
            category = value;
        } else if (key == "read") {
            bytes_read.read_text(value);
        } else if (key == "written") {
            bytes_written.read_text(value);
        } else if (key == "connects") {
            connects = parse_double(value, 0);
        }
    }
    // A last record that the stream ends without an empty line still counts.
    return started;
}

bool TrafficRecord::write(Stream& out) const {
    if (!write_field(out, "host", traffic_name_text(host))) return false;
    // Leaving the line out loses nothing, as read starts from an empty user.
    if (!is_local_user(user) && !write_field(out, "user", traffic_name_text(user))) return false;
    if (!category.empty() && !write_field(out, "category", traffic_name_text(category))) return false;
    return write_field(out, "read", bytes_read.text()) &&
           write_field(out, "written", bytes_written.text()) &&
           write_field(out, "connects", traffic_number_text(connects)) && out.write_line("");
}

bool is_local_user(std::string_view user) {
    return user.empty() || user.starts_with("127.0.0.") || user == "localhost";
}

std::string stored_user_text(std::string_view user) {
    return is_local_user(user) ? std::string() : to_lower(user);
}

std::string traffic_name_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (is_control(c)) c = '_';
    return out;
}

}  // namespace kelp
