// HTTP Basic credentials: "Basic " followed by base64 of "user:password".
#pragma once

#include <string>
#include <string_view>

namespace kelp {

// The header that carries the credentials: "Authorization" for the proxy's own pages,
// "Proxy-Authorization" for proxy use.
std::string_view credentials_header(bool addressed_to_proxy);

// Reads a credentials value: the text before its first blank must be "basic" in any
// case; the rest, trimmed and base64-decoded, must hold ':', before which is the user
// and after which the password. False for an empty value or any other form.
bool parse_basic_credentials(std::string_view value, std::string& user, std::string& password);

}  // namespace kelp
