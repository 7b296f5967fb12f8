// Credentials kept out of logs: the values of the two credential headers are written
// as "***", and URL logins are left out.
#pragma once

#include <string>
#include <string_view>

namespace kelp {

inline constexpr std::string_view kMaskedCredentials = "***";

// "Authorization" or "Proxy-Authorization", in any letter case.
bool is_credentials_header(std::string_view name);

// The value as it may be logged: "***" for a credentials header, else the value.
std::string loggable_header_value(std::string_view name, std::string_view value);

// The text with the user name and password taken out of every URL in it
// ("http://user:secret@host/" becomes "http://host/").
std::string without_url_logins(std::string_view text);

}  // namespace kelp
