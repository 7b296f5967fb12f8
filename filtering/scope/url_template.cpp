/*
 * Turns a template text into a host and a path pattern and tests hosts and paths against them. The
 * kind of host comparison is chosen once, at parsing.
 */
#include "filtering/scope/url_template.h"

#include "foundation/text/strings.h"
#include "foundation/text/wildcard.h"
#include "foundation/url/host_name.h"

namespace kelp {

UrlTemplate::UrlTemplate(std::string_view text) {
    const Url url(text, Url::authority_first);
    host_pattern_ = url.host();
    // An empty pattern lets matches skip the host test. This precedes the search for '*' below, so
    // a plain "*" does not count as a wildcard host.
    if (host_pattern_ == "*") host_pattern_.clear();
    path_pattern_ = to_lower(url.path());
    if (path_pattern_ == "/") path_pattern_.clear();
    wildcard_ = host_pattern_.find('*') != std::string::npos;
}

std::string UrlTemplate::to_text() const {
    return (host_pattern_.empty() ? std::string("*") : host_pattern_) + path_pattern_;
}

bool UrlTemplate::matches(const Url& url) const {
    return matches(url.host(), to_lower(url.path()));
}

bool UrlTemplate::matches(std::string_view host, std::string_view lower_path) const {
    if (!host_pattern_.empty()) {
        const bool host_matches = wildcard_ ? wildcard_match(host_pattern_, host)
                                            : domain_suffix_match(host_pattern_, host);
        if (!host_matches) return false;
    }
    return path_pattern_.empty() || wildcard_match(path_pattern_, lower_path);
}

}  // namespace kelp
