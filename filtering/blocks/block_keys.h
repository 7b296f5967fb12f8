// The two keys under which the dynamic block list files a record: one for the user and the
// server, one for the path on that server.
#pragma once

#include <string>
#include <string_view>

#include "foundation/url/url.h"

namespace kelp {

// The user name, ';', the URL's host and, when the port is not 80, ':' and the port.
std::string block_host_key(const Url& url, std::string_view user);
// The host part of that key: the host and, when the port is not 80, ':' and the port.
std::string block_host_part(const Url& url);
// The URL's path up to its first '&' (all of it without one), lower-cased.
std::string block_path_key(const Url& url);
// The path up to and including its last '/'; "/" when it has none.
std::string url_directory_of(std::string_view path);

}  // namespace kelp
