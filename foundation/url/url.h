// A parsed URL: scheme, host, port, credentials, path, params, query and
// fragment. The components are percent-decoded when the text is parsed; the
// text itself is kept and answered unchanged until a part changes, after which
// the text is rebuilt (and re-encoded) from the parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/url/parameter_list.h"

namespace kelp {

class Url {
public:
    // Parse flag: a text without "//" begins with "host[:port]" up to the
    // first '/' (request targets, bare host names).
    static constexpr unsigned authority_first = 1;
    // Parse flag: a text that begins with '/' is a path, also when it begins with "//"
    // (the origin form of a request target, whose authority is the Host header's).
    static constexpr unsigned origin_form = 2;

    Url() = default;
    explicit Url(std::string_view text, unsigned flags = 0);
    void assign(const Url& other) { *this = other; }

    // Parses `text`; false when it is not a usable URL (a port outside
    // 1..65535). The parts are filled in either way.
    bool parse(std::string_view text, unsigned flags = 0);
    void clear();
    bool is_valid() const { return valid_; }

    // The text as parsed while no part has changed, otherwise text_from_parts.
    std::string to_text() const;
    // The text joined from the parts, every part encoded again.
    std::string text_from_parts() const;

    std::string scheme() const { return scheme_; }
    std::string host() const { return host_; }
    int port() const { return port_; }
    std::string path() const { return path_; }
    std::string user() const { return user_; }
    std::string password() const { return password_; }
    std::string params() const { return params_; }
    std::string fragment() const { return fragment_; }
    const ParameterList& parameters() const { return parameters_; }
    std::string parameter(std::string_view name, std::string_view fallback = {}) const {
        return parameters_.get(name, fallback);
    }

    void set_scheme(std::string_view scheme);  // stored in lower case
    void set_host(std::string_view host);      // stored in lower case
    void set_port(int port);
    void set_path(std::string_view path);
    void set_fragment(std::string_view fragment);
    void set_parameter(std::string_view name, std::string_view value);
    void drop_empty_parameters();

    // Resolves a reference found in a page or header against that page's URL.
    void resolve(const Url& base);
    // Turns the URL into the request target sent to an origin server: the
    // path and query as the client sent them, always beginning with '/'.
    void to_origin_form();

    // 80 for "http", 21 for "ftp", 0 for every other scheme.
    static int default_port(std::string_view scheme);

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    int port_ = 0;
    std::string path_;
    std::string user_;
    std::string password_;
    ParameterList parameters_;
    std::string params_;
    std::string fragment_;
    // Where the path begins in text_ (after the scheme and the authority).
    std::size_t target_offset_ = 0;
    bool valid_ = true;
};

}  // namespace kelp
