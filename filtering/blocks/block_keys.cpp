/*
 * Turns a URL and a user into the strings the block table is searched by; block_host_key puts the
 * user before what block_host_part returns.
 */
#include "filtering/blocks/block_keys.h"

#include "foundation/text/numbers.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr int kUnwrittenPort = 80;

}  // namespace

std::string block_host_part(const Url& url) {
    std::string part = url.host();
    if (url.port() != kUnwrittenPort) {
        part += ':';
        part += format_int(url.port());
    }
    return part;
}

std::string block_host_key(const Url& url, std::string_view user) {
    std::string key(user);
    key += ';';
    key += block_host_part(url);
    return key;
}

std::string block_path_key(const Url& url) {
    const std::string path = url.path();
    // Without '&', find gives npos and substr keeps the whole path.
    return to_lower(std::string_view(path).substr(0, path.find('&')));
}

std::string url_directory_of(std::string_view path) {
    // "/a/b.html" gives "/a/", and "/a/" gives itself.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "/";
    return std::string(path.substr(0, slash + 1));
}

}  // namespace kelp
