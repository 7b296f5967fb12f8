// A schedule text, whatever it holds, parses without harm, and its normal text
// form reads back to the same schedule: same entries, same text, the same
// activity at every minute of the week.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "filtering/lists/time_schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kelp::TimeSchedule first;
    first.parse(text);
    std::string normal = first.to_text();

    kelp::TimeSchedule second;
    if (!second.parse(normal)) std::abort();
    if (second.to_text() != normal) std::abort();
    // The one entry of the whole week and day is written as the empty text,
    // which reads back as no entries: always active all the same.
    bool always = first.entries().size() == 1 && normal.empty();
    if (!always && !(second == first)) std::abort();
    for (int day = 0; day < 7; ++day)
        for (int minute = 0; minute < 24 * 60; ++minute)
            if (first.is_active(day, minute) != second.is_active(day, minute)) std::abort();
    return 0;
}
