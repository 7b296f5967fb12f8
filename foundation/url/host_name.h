// Host-name rules used to compare sites: dotted quads, the base domain of a
// host, the same-site test and the domain-suffix test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelp {

// Exactly four decimal numbers below 256 separated by single dots.
bool is_dotted_quad(std::string_view host);

// Where the registered domain of `host` begins: "shop.example.com" gives the
// index of "example.com", "a.b.example.co.uk" that of "example.co.uk"; 0 for an
// address, a name with fewer than two dots, or when nothing is found.
std::size_t base_domain_start(std::string_view host);
std::string base_domain(std::string_view host);
// The base domains of the two hosts are equal byte for byte.
bool same_base_domain(std::string_view a, std::string_view b);

// The host equals the pattern, or ends with it at a label boundary (a pattern
// that begins with '.' matches only below itself).
bool domain_suffix_match(std::string_view pattern, std::string_view host);

}  // namespace kelp
