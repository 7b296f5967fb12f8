/*
 * Builds made-up header values from one process-wide generator whose state is an atomic counter,
 * so drawing a number takes no lock. The address, the Referer and the browser name each have their
 * own lock, use count and stored string: a call locks, renews the string when the count says so,
 * and returns a copy. A new Referer may embed the current address, so the address lock can be
 * taken inside the Referer's; taking them in the reverse order could deadlock.
 */
#include "filters/random_header_values.h"

#include <array>
#include <atomic>
#include <cstring>

#include "foundation/security/secrets.h"
#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::array<std::string_view, 3> kDocumentationRanges = {"192.0.2.", "198.51.100.", "203.0.113."};
constexpr std::array<std::string_view, 4> kPageExtensions = {".html", ".htm", ".asp", ".php"};

// This period and the Referer's both divide 256, so the 8-bit use counts can wrap from 255 to 0
// without changing the length of a run.
constexpr unsigned kAddressRenewal = 32;
constexpr unsigned kRefererRenewal = 64;

// The generator's state, seeded once from the system's random source. Every call takes its
// own step of the sequence, so concurrent calls never share or spoil a number.
std::atomic<std::uint64_t>& generator_state() {
    static std::atomic<std::uint64_t> state = [] {
        const std::string seed = random_bytes(sizeof(std::uint64_t));
        std::uint64_t value = 0;
        std::memcpy(&value, seed.data(), sizeof value);
        return value;
    }();
    return state;
}

std::string_view top_level_domain(std::uint32_t bits) {
    switch (bits & 3) {
        case 0: return ".org";
        case 3: return ".com";
        default: return ".net";
    }
}

}  // namespace

// fetch_add returns the state before the step, so the constant is added again to get this call's
// own state. The upper half of the mixed 64 bits is the result.
std::uint32_t random_number() {
    // splitmix64 over a shared counter.
    std::uint64_t z =
        generator_state().fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

// Needs min <= max: (5, 8) gives 5 + n % 4, so 5 to 8 letters, while a max of min - 1 would divide
// by zero.
std::string random_word(unsigned min, unsigned max) {
    const unsigned length = min + random_number() % (max - min + 1);
    std::string word;
    word.reserve(length);
    while (word.size() < length) {
        const char letter = static_cast<char>('a' + random_number() % 26);
        if (!word.empty() && word.back() == letter) continue;
        word += letter;
    }
    return word;
}

std::string RandomHeaderValues::address() {
    ScopedLock hold(address_lock_);
    if (address_uses_++ % kAddressRenewal == 0) {
        // A renewed address is another one.
        const std::string previous = std::move(address_);
        // At the first use the previous address is empty, so one pass is enough; later a repeated
        // draw is thrown away.
        do {
            address_ = std::string(kDocumentationRanges[random_number() % kDocumentationRanges.size()]) +
                       format_uint(1 + random_number() % 254);
        } while (address_ == previous);
    }
    return address_;
}

std::string RandomHeaderValues::referer() {
    ScopedLock hold(referer_lock_);
    // The count starts at 255, and 255 % 64 is 63, so the first use keeps the placeholder; the
    // wrap to 0 renews it at the second.
    if (referer_uses_++ % kRefererRenewal == 0) referer_ = make_referer();
    return referer_;
}

std::string RandomHeaderValues::user_agent() {
    ScopedLock hold(user_agent_lock_);
    // No modulus here: the 8-bit count coming back to 0 after 256 uses is what renews the name.
    if (user_agent_.empty() || user_agent_uses_ == 0) user_agent_ = make_user_agent();
    ++user_agent_uses_;
    return user_agent_;
}

// With the Referer's lock held; the address takes its own lock after it.
std::string RandomHeaderValues::make_referer() {
    std::string url = "http://";
    if ((random_number() & 3) != 0) {
        if (random_number() & 4) url += "www.";
        url += random_word(5, 8);
        if ((random_number() & 3) == 0) url += "." + random_word(5, 8);
        url += top_level_domain(random_number());
    } else {
        url += address();
    }
    if (random_number() & 2) {
        url += "/" + random_word(3, 8);
        if ((random_number() & 3) == 3) url += "/" + random_word(3, 8);
        // One number serves two choices: bit 2 decides whether there is an extension, bits 0 and 1
        // pick which.
        const std::uint32_t extension = random_number();
        if ((extension & 4) == 0) url += kPageExtensions[extension & 3];
    }
    return url;
}

std::string RandomHeaderValues::make_user_agent() {
    std::string name(1, static_cast<char>('A' + random_number() % 25));
    name += random_word(2, 7);
    if (name.size() <= 4) name = to_upper(name);
    return name + "/" + format_uint(1 + (random_number() & 3)) + "." + format_uint(1 + (random_number() & 7));
}

RandomHeaderValues& random_header_values() {
    static RandomHeaderValues values;
    return values;
}

}  // namespace kelp
