// Credentials kept out of logs: the values of the two credential headers and the
// passwords of URLs are written as "***".
#pragma once

#include <string>
#include <string_view>

namespace kelp {

inline constexpr std::string_view kMaskedCredentials = "***";

// "Authorization" or "Proxy-Authorization", in any letter case.
bool is_credentials_header(std::string_view name);

// The value as it may be logged: "***" for a credentials header, else the value.
std::string loggable_header_value(std::string_view name, std::string_view value);

// The text with the password of every URL login ("scheme://user:password@host")
// written as "***"; a login without a password is kept.
std::string mask_url_passwords(std::string_view text);

}  // namespace kelp
