#include "foundation/security/credential_masking.h"

#include "foundation/text/strings.h"

namespace kelp {

namespace {

// Characters that end the authority of a URL written inside a longer text.
constexpr bool ends_authority(char c) {
    return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           c == '\\' || is_space(c);
}

}  // namespace

bool is_credentials_header(std::string_view name) {
    return equals_ignore_case(name, "Authorization") || equals_ignore_case(name, "Proxy-Authorization");
}

std::string loggable_header_value(std::string_view name, std::string_view value) {
    if (is_credentials_header(name)) return std::string(kMaskedCredentials);
    return std::string(value);
}

std::string without_url_logins(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
         mark = text.find("://", mark + 3)) {
        const std::size_t start = mark + 3;
        std::size_t end = start;
        std::size_t login_end = std::string_view::npos;
        for (; end < text.size() && !ends_authority(text[end]); ++end) {
            if (text[end] == '@') login_end = end + 1;
        }
        if (login_end == std::string_view::npos) continue;
        out.append(text.substr(done, start - done));
        done = login_end;
        mark = end - 3;  // the search goes on after the authority
    }
    if (done == 0) return std::string(text);
    out.append(text.substr(done));
    return out;
}

}  // namespace kelp
