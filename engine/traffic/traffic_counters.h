// Byte counts of one day by local hour, and their text form in the traffic files:
// the total, ':', then the 24 hourly values separated by ',' with trailing commas cut.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelp {

struct TrafficCounters {
    static constexpr int kHours = 24;

    // The sum of the hourly values.
    double total = 0;
    // Index: the local hour 0..23.
    std::array<double, kHours> hourly{};

    void zero();
    // hourly[hour] and the total grow by bytes; an hour outside 0..23 changes nothing.
    void add(int hour, double bytes);
    void add(const TrafficCounters& other);
    void recompute_total();
    // The largest hourly value; 0 when none is above 0.
    double max_hourly() const;

    // "1800:,,,,,,,,,1500,300" for 1500 bytes at hour 9 and 300 at hour 10.
    std::string text() const;
    // Reads a text of that form leniently: from after the first ':' (from the start when
    // there is none), digits build the current hour's value, ',' moves to the next hour,
    // the 24th comma ends the reading and every other byte is skipped; the total is
    // recomputed, the written one is not used.
    void read_text(std::string_view text);

    bool operator==(const TrafficCounters&) const = default;
};

// "%0.0f" of the value, and the empty text for a value below 1.
std::string traffic_number_text(double value);

}  // namespace kelp
