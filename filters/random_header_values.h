// The random values with which the Request Header Filter hides who a user is: words,
// client addresses, Referer URLs and browser names. The numbers come from one generator that
// every worker thread shares; an address, a Referer and a browser name each stay the same
// for a run of uses, so that a user looks like one other user for a while and not like a
// new one at every request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/critical_section.h"

namespace kelp {

// A 32-bit random number; safe to call from any thread at once.
std::uint32_t random_number();
// min + (a random number mod (max - min + 1)) lower-case letters, no letter twice in a row.
std::string random_word(unsigned min, unsigned max);

class RandomHeaderValues {
public:
    // Before its first renewal the Referer is this placeholder.
    static constexpr std::string_view kPlaceholderReferer = "http://example.org/url";

    RandomHeaderValues() = default;
    RandomHeaderValues(const RandomHeaderValues&) = delete;
    RandomHeaderValues& operator=(const RandomHeaderValues&) = delete;

    // An address of the documentation ranges (192.0.2.0/24, 198.51.100.0/24 and
    // 203.0.113.0/24), which names nobody real: made at the first use, then at every 32nd.
    std::string address();
    // "http://", a made-up host (or the random address), perhaps a path: the placeholder at
    // the first use, a new one at the second and then at every 64th.
    std::string referer();
    // A capital, two to seven letters (all capitals when four at most), "/" and a version
    // such as "2.7": made at the first use, then at every 256th.
    std::string user_agent();

private:
    std::string make_referer();
    static std::string make_user_agent();

    CriticalSection address_lock_;
    std::uint8_t address_uses_ = 0;
    std::string address_;

    CriticalSection referer_lock_;
    std::uint8_t referer_uses_ = 255;
    std::string referer_{kPlaceholderReferer};

    CriticalSection user_agent_lock_;
    std::uint8_t user_agent_uses_ = 0;
    std::string user_agent_;
};

// The values shared by every Request Header Filter of the process.
RandomHeaderValues& random_header_values();

}  // namespace kelp
