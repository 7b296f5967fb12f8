/*
 * Judges host names purely by their bytes, with no lookup and no case folding. base_domain_start
 * counts dots from the right to find an offset, and base_domain and same_base_domain cut the host
 * there; is_dotted_quad keeps numeric addresses whole on that path. domain_suffix_match works
 * independently of the base domain.
 */
#include "foundation/url/host_name.h"

namespace kelp {

bool is_dotted_quad(std::string_view host) {
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= host.size() || host[i] != '.') return false;
            ++i;
        }
        const std::size_t start = i;
        int value = 0;
        while (i < host.size() && host[i] >= '0' && host[i] <= '9') {
            value = value * 10 + (host[i] - '0');
            // Testing after each digit keeps a long run of digits from overflowing value.
            if (value >= 256) return false;
            ++i;
        }
        // A part without digits fails, as in "1..2.3".
        if (i == start) return false;
    }
    return i == host.size();
}

std::size_t base_domain_start(std::string_view host) {
    if (host.empty() || is_dotted_quad(host)) return 0;
    int dots = 0;
    // Stopping at 1 keeps the unsigned index from wrapping, and a leading dot is not counted.
    for (std::size_t i = host.size() - 1; i >= 1; --i) {
        if (host[i] != '.') continue;
        ++dots;
        if (dots == 1) continue;
        if (dots == 2) {
            const std::string_view right = host.substr(i + 1);
            // For "a.b.example.co.uk" the second dot leaves "co.uk", so the scan goes on to the
            // third dot and returns the start of "example.co.uk".
            const bool two_level = (right.size() == 5 && (right.starts_with("co.") || right.substr(2, 3) == ".ca")) ||
                                   (right.size() == 6 && right.starts_with("com."));
            if (two_level) continue;
        }
        return i + 1;
    }
    return 0;
}

std::string base_domain(std::string_view host) {
    return std::string(host.substr(base_domain_start(host)));
}

bool same_base_domain(std::string_view a, std::string_view b) {
    return a.substr(base_domain_start(a)) == b.substr(base_domain_start(b));
}

bool domain_suffix_match(std::string_view pattern, std::string_view host) {
    if (host.size() < pattern.size()) return false;
    if (host.size() == pattern.size()) return host == pattern;
    if (!host.ends_with(pattern)) return false;
    // "example.com" does not match "badexample.com", because the byte before the suffix is 'd'.
    // The size checks above guarantee that this byte exists.
    return pattern.starts_with('.') || host[host.size() - pattern.size() - 1] == '.';
}

}  // namespace kelp
