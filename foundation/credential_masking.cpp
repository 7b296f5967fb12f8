#include "foundation/credential_masking.h"

#include "foundation/strings.h"

namespace kelp {

namespace {

// The authority of a URL ends at the path, the query, the fragment or white space.
bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || is_space(c); }

}  // namespace

bool is_credentials_header(std::string_view name) {
    return equals_ignore_case(name, "Authorization") || equals_ignore_case(name, "Proxy-Authorization");
}

std::string loggable_header_value(std::string_view name, std::string_view value) {
    if (is_credentials_header(name)) return std::string(kMaskedCredentials);
    return std::string(value);
}

std::string mask_url_passwords(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
         mark = text.find("://", mark + 3)) {
        const std::size_t start = mark + 3;
        std::size_t end = start;
        std::size_t at = std::string_view::npos;
        for (; end < text.size() && !ends_authority(text[end]); ++end) {
            if (text[end] == '@') at = end;
        }
        if (at == std::string_view::npos) continue;
        const std::size_t colon = text.substr(start, at - start).find(':');
        if (colon == std::string_view::npos) continue;
        const std::size_t password = start + colon + 1;
        out.append(text.substr(done, password - done));
        out.append(kMaskedCredentials);
        done = at;
        mark = end - 3;  // the search goes on after the authority
    }
    out.append(text.substr(done));
    return out;
}

}  // namespace kelp
