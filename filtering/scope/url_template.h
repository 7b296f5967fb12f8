// One URL pattern of a scope: a host pattern and a path pattern, written like a
// URL without its scheme ("*.example.com/ads/", "/banner/", "*").
#pragma once

#include <string>
#include <string_view>

#include "foundation/url/url.h"

namespace kelp {

class UrlTemplate {
public:
    UrlTemplate() = default;
    // Parses the text as a URL that may begin with its host. Only the host and
    // the path are kept, both in lower case; a host of "*" and a path of "/"
    // become empty (any host, any path).
    explicit UrlTemplate(std::string_view text);

    // The host pattern ("*" when it is empty) followed by the path pattern.
    std::string to_text() const;

    // The url's host matches the host pattern (as a wildcard pattern when it
    // holds '*', else as a domain suffix) and its path, lower-cased, matches the
    // path pattern; an empty pattern matches anything.
    bool matches(const Url& url) const;
    // The same test for a host and a path that is already lower case.
    bool matches(std::string_view host, std::string_view lower_path) const;

    const std::string& host_pattern() const { return host_pattern_; }
    const std::string& path_pattern() const { return path_pattern_; }
    bool wildcard() const { return wildcard_; }

private:
    std::string host_pattern_;
    std::string path_pattern_;
    bool wildcard_ = false;
};

}  // namespace kelp
