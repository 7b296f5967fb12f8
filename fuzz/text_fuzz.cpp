// Outside texts through the readers: HTTP dates, Basic credentials, settings
// lines and numbers. Checks the ranges and round trips the readers promise.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text/text.h"

// Hands the same bytes to each reader in turn, with no state passed between them. A broken range,
// round trip or line bound aborts, which the fuzzer records as a crash; calls whose results are
// dropped are run only to show that they return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const kelp::DateTime parsed = kelp::parse_date_time(text);
    if (!parsed.is_empty()) {
        const bool in_range = parsed.year >= 1900 && parsed.year < 2100 && parsed.month >= 1 &&
                              parsed.month <= 12 && parsed.day >= 1 && parsed.day <= 31 &&
                              parsed.hour <= 23 && parsed.minute <= 59 && parsed.second <= 59;
        if (!in_range) std::abort();
        if (kelp::format_date_time(parsed).size() != 19) std::abort();
    }

    const std::string decoded = kelp::base64_decode(text);
    // The input need not be valid base64, so the round trip starts from the decoded bytes and not
    // from the text.
    if (kelp::base64_decode(kelp::base64_encode(decoded)) != decoded) std::abort();

    kelp::parse_int(text, 0);
    kelp::parse_hex(text);
    kelp::parse_bool(text, false);

    std::string key, value, line;
    kelp::split_key_value(text, key, value);
    std::size_t position = 0;
    std::size_t lines = 0;
    while (kelp::next_line(text, position, line)) {
        // A 3-byte text may give at most 3 lines, and an empty one none.
        if (++lines > size) std::abort();  // every call must move forward
    }

    // The start can lie past the end: two bytes beginning with 0xFF give 255. The text sought is
    // the input's second half, so 5 bytes give the last 3.
    const std::size_t start = size > 0 ? data[0] : 0;
    kelp::find_ignore_case(text, start, text.substr(size / 2));
    return 0;
}
