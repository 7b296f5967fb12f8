// Fixed texts of the responses that the proxy composes itself.
#pragma once

#include <string_view>

namespace kelp {

// The "Expires" value of complete pages: long past, so that no page is cached.
inline constexpr std::string_view kExpiresInThePast = "Fri, 15 Apr 1994 00:00:00 GMT";
// The "Proxy-Agent" value of the answer that opens a tunnel.
inline constexpr std::string_view kProxyAgent = "kelp/1.7.3";
// The challenge of "WWW-Authenticate" and "Proxy-Authenticate".
inline constexpr std::string_view kBasicChallenge = "Basic realm=\"Proxy Authentication\"";

}  // namespace kelp
