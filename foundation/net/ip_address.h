// IPv4 addresses and inclusive address ranges, as the access lists use them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelp {

// Four bytes in network order; as a number the first byte is the most significant, so
// numeric order is address order.
class IpAddress {
public:
    IpAddress() = default;
    explicit IpAddress(std::uint32_t number) { set_uint32(number); }

    std::uint32_t to_uint32() const;
    void set_uint32(std::uint32_t number);
    // The address of `resolve_address` (text): host names are allowed; a failure gives 0.0.0.0.
    void assign_host(std::string_view text);
    // Dotted decimal.
    std::string to_text() const;

    const std::array<std::uint8_t, 4>& bytes() const { return bytes_; }
    bool operator==(const IpAddress&) const = default;

private:
    std::array<std::uint8_t, 4> bytes_{};
};

// An inclusive range of addresses.
class IpRange {
public:
    IpRange() = default;
    IpRange(IpAddress from, IpAddress to) : from_(from), to_(to) {}

    // Reads one address ("10.0.0.1"), two joined by '-' ("10.0.0.5-10.0.0.9"), or an address
    // joined by '/' to a prefix length ("192.168.1.0/24") or to a mask ("10.0.0.0/255.0.0.0").
    // Every address may be a host name. A prefix length of 0 means every address; a prefix
    // outside 0..32 is refused. False (the range unchanged) when the text is refused.
    bool parse(std::string_view text);

    bool contains(IpAddress address) const;
    IpAddress from() const { return from_; }
    IpAddress to() const { return to_; }

private:
    IpAddress from_;
    IpAddress to_;
};

}  // namespace kelp
