/*
 * Keeps a day's bytes per hour beside their sum, and turns both into one line of text and back.
 * The adders grow the hours and the total together; reading fills the hours and derives the total
 * from them.
 */
#include "engine/traffic/traffic_counters.h"

#include <cstdio>

#include "foundation/text/strings.h"

namespace kelp {

void TrafficCounters::zero() {
    total = 0;
    hourly.fill(0);
}

void TrafficCounters::add(int hour, double bytes) {
    // Refused before either field is touched, so the total stays the sum of the hours.
    if (hour < 0 || hour >= kHours) return;
    hourly[static_cast<std::size_t>(hour)] += bytes;
    total += bytes;
}

void TrafficCounters::add(const TrafficCounters& other) {
    for (std::size_t hour = 0; hour < hourly.size(); ++hour) hourly[hour] += other.hourly[hour];
    total += other.total;
}

void TrafficCounters::recompute_total() {
    total = 0;
    for (double value : hourly) total += value;
}

double TrafficCounters::max_hourly() const {
    double largest = 0;
    for (double value : hourly)
        if (value > largest) largest = value;
    return largest;
}

std::string TrafficCounters::text() const {
    std::string out = traffic_number_text(total);
    // The colon also stops the trimming of commas below, so counters without a whole byte become
    // just ":".
    out += ':';
    for (std::size_t hour = 0; hour < hourly.size(); ++hour) {
        if (hour > 0) out += ',';
        out += traffic_number_text(hourly[hour]);
    }
    while (out.back() == ',') out.pop_back();
    return out;
}

void TrafficCounters::read_text(std::string_view text) {
    zero();
    const std::size_t colon = text.find(':');
    std::size_t position = colon == std::string_view::npos ? 0 : colon + 1;
    std::size_t hour = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (is_digit(c)) {
            hourly[hour] = hourly[hour] * 10 + (c - '0');
        } else if (c == ',') {
            // Stopping here keeps the index inside the array: hour 23 is the last that digits can
            // reach.
            if (++hour == hourly.size()) break;
        }
    }
    recompute_total();
}

std::string traffic_number_text(double value) {
    // Written as a negation so that a NaN gives the empty text too.
    if (!(value >= 1)) return std::string();
    char text[400];
    std::snprintf(text, sizeof text, "%0.0f", value);
    return text;
}

}  // namespace kelp
