/*
 * Names the header to read and takes the user and password out of its value, leaving both outputs
 * untouched unless the whole form is right.
 */
#include "engine/access/basic_credentials.h"

#include "foundation/text/base64.h"
#include "foundation/text/strings.h"

namespace kelp {

std::string_view credentials_header(bool addressed_to_proxy) {
    return addressed_to_proxy ? "Authorization" : "Proxy-Authorization";
}

bool parse_basic_credentials(std::string_view value, std::string& user, std::string& password) {
    const std::size_t blank = value.find(' ');
    if (blank == std::string_view::npos) return false;
    if (!equals_ignore_case(value.substr(0, blank), "basic")) return false;
    const std::string decoded = base64_decode(trim(value.substr(blank + 1)));
    // The first ':' ends the user, so a password may hold more: "bob:a:b" gives bob and a:b.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

}  // namespace kelp
