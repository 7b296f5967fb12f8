#include "foundation/net/ip_address.h"

#include "foundation/net/resolver.h"

namespace kelp {

namespace {

constexpr int kAddressBits = 32;

// A prefix length: decimal digits only, 0..32; -1 otherwise.
int prefix_length(std::string_view text) {
    // Two digits at most keep n at 99 or less; "024" is refused for its length.
    if (text.empty() || text.size() > 2) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kAddressBits ? n : -1;
}

}  // namespace

std::uint32_t IpAddress::to_uint32() const {
    return (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) |
           (std::uint32_t{bytes_[2]} << 8) | std::uint32_t{bytes_[3]};
}

void IpAddress::set_uint32(std::uint32_t number) {
    bytes_ = {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
              static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

void IpAddress::assign_host(std::string_view text) { *this = resolve_address(text); }

std::string IpAddress::to_text() const {
    return std::to_string(bytes_[0]) + "." + std::to_string(bytes_[1]) + "." +
           std::to_string(bytes_[2]) + "." + std::to_string(bytes_[3]);
}

bool IpRange::parse(std::string_view text) {
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        from_ = resolve_address(text.substr(0, dash));
        to_ = resolve_address(text.substr(dash + 1));
        return true;
    }
    std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        std::string_view after = text.substr(slash + 1);
        std::uint32_t mask = 0;
        if (after.find('.') == std::string_view::npos) {
            int n = prefix_length(after);
            if (n < 0) return false;
            // Shifting a 32-bit value by 32 is undefined, so length 0 gets its mask directly.
            // Length 24 shifts by 8 and gives 0xffffff00.
            mask = n == 0 ? 0 : ~std::uint32_t{0} << (kAddressBits - n);
        } else {
            mask = resolve_address(after).to_uint32();
        }
        std::uint32_t a = resolve_address(text.substr(0, slash)).to_uint32();
        from_.set_uint32(a & mask);
        to_.set_uint32(a | ~mask);
        return true;
    }
    from_ = to_ = resolve_address(text);
    return true;
}

bool IpRange::contains(IpAddress address) const {
    std::uint32_t n = address.to_uint32();
    // A range whose first address is above its last contains nothing.
    return from_.to_uint32() <= n && n <= to_.to_uint32();
}

}  // namespace kelp
