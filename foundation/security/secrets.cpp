#include "foundation/security/secrets.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace kelp {

std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(bytes.data() + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without a random source no secret can be made; nothing may go on with a
            // predictable one.
            throw std::runtime_error("no random source");
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::string hex_text(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longer; ++i) {
        const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    // Keeps the compiler from ending the loop early on a known difference.
    volatile unsigned result = difference;
    return result == 0;
}

}  // namespace kelp
