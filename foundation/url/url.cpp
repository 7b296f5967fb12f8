/*
 * Splits a URL into decoded parts and writes it back, either as the text it was parsed from or
 * rebuilt from the parts. parse peels off fragment, query, params, scheme and authority in turn,
 * each step shortening the view that the next one reads, and what remains is the path. While text_
 * is not empty, to_text returns it unchanged; a setter that changes a part clears it, which
 * switches to_text to text_from_parts. target_offset_ is an index into text_ and has meaning only
 * while that text is kept.
 */
#include "foundation/url/url.h"

#include <algorithm>

#include "foundation/text/text.h"
#include "foundation/url/percent_coding.h"

namespace kelp {

namespace {

// Credentials are written back with every byte but the form-safe ones
// escaped, '+' included, so that ':', '@' and control bytes never reappear raw.
bool is_credential_safe(unsigned char c) { return c != '+' && is_form_safe(c); }

// The params after ';' keep their own separators '&', '=', '/' and ';'.
bool is_params_safe(unsigned char c) { return c == ';' || (c != '+' && is_path_safe(c)); }

// The decimal value of the leading digits of a port text; stops counting
// once the value is out of range.
long leading_number(std::string_view text) {
    // A text that does not start with a digit gives 0, which parse refuses just as it refuses
    // 65536. Stopping early keeps the value from overflowing.
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 65535) return 65536;
    }
    return value;
}

}  // namespace

Url::Url(std::string_view text, unsigned flags) { parse(text, flags); }

// 0 means that the scheme has no known port.
int Url::default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "ftp") return 21;
    return 0;
}

void Url::clear() {
    *this = Url();
}

bool Url::parse(std::string_view text, unsigned flags) {
    clear();
    std::string_view r = text;

    // The fragment goes first because it may itself contain '?' or ';', which would otherwise be
    // taken for the start of a query or params.
    if (const auto hash = r.find('#'); hash != std::string_view::npos) {
        fragment_ = percent_decode(r.substr(hash + 1));
        r = r.substr(0, hash);
    }
    // The query is cut off before the params, so a ';' inside a parameter value stays in the
    // query.
    if (const auto question = r.find('?'); question != std::string_view::npos) {
        parameters_.parse(r.substr(question + 1));
        r = r.substr(0, question);
    }
    if (const auto semicolon = r.find(';'); semicolon != std::string_view::npos) {
        params_ = percent_decode(r.substr(semicolon + 1));
        r = r.substr(0, semicolon);
    }

    // A scheme ends at the first ':' when no '/' or '.' comes before it.
    const bool path_only = (flags & origin_form) != 0 && r.starts_with('/');
    if (const auto colon = r.find(':'); colon != std::string_view::npos && !path_only) {
        // In "example.com:8080/a" the '.' comes before the ':', so the colon is left for the port
        // and no scheme is set.
        const auto separator = r.find_first_of("/.");
        if (separator == std::string_view::npos || colon < separator) {
            set_scheme(percent_decode(r.substr(0, colon)));
            r.remove_prefix(colon + 1);
        }
    }

    // The authority; `r` keeps the path, "/" when the authority ends the text.
    std::size_t path_begin = static_cast<std::size_t>(r.data() - text.data());
    std::string_view authority;
    // With origin_form a text such as "//x/y" stays a path instead of naming the host "x".
    const bool has_authority = !path_only && (r.starts_with("//") || (flags & authority_first));
    if (has_authority) {
        const std::size_t from = r.starts_with("//") ? 2 : 0;
        const auto slash = r.find('/', from);
        authority = r.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        path_begin += slash == std::string_view::npos ? r.size() : slash;
        r = slash == std::string_view::npos ? std::string_view("/") : r.substr(slash);
    }

    // The credentials must go before the port is looked for, or the ':' between user and password
    // would be taken for the port separator.
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const auto colon = credentials.find(':');
        user_ = percent_decode(credentials.substr(0, colon));
        if (colon != std::string_view::npos) password_ = percent_decode(credentials.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        // An empty port text means no port; any other must lie in 1..65535.
        const std::string_view port_text = authority.substr(colon + 1);
        if (!port_text.empty()) {
            const long value = leading_number(port_text);
            if (value < 1 || value > 65535)
                valid_ = false;
            else
                set_port(static_cast<int>(value));
        }
        set_host(percent_decode(authority.substr(0, colon)));
    } else {
        set_host(percent_decode(authority));
    }

    set_path(percent_decode(r));
    // An explicit port is kept. After a bad one the port stays 0, so the default does not hide the
    // error.
    if (port_ == 0 && valid_) port_ = default_port(scheme_);

    // The text is stored last because the setters called above clear text_.
    text_ = text;
    target_offset_ = path_begin;
    return valid_;
}

std::string Url::to_text() const {
    return text_.empty() ? text_from_parts() : text_;
}

std::string Url::text_from_parts() const {
    std::string out;
    if (!scheme_.empty()) {
        out += form_encode(scheme_);
        out += ':';
    }
    // User, password and port are written only together with a host.
    if (!host_.empty()) {
        out += "//";
        if (!user_.empty() || !password_.empty()) {
            out += percent_encode(user_, is_credential_safe);
            if (!password_.empty()) {
                out += ':';
                out += percent_encode(password_, is_credential_safe);
            }
            out += '@';
        }
        out += form_encode(host_);
        // The default port is left out: http on 80 writes no port, http on 8080 writes ":8080".
        if (port_ != 0 && port_ != default_port(scheme_)) {
            out += ':';
            out += format_int(port_);
        }
    }
    if (!path_.empty()) {
        out += path_encode(path_);
        // Params belong to the path, so they are dropped when the path is empty.
        if (!params_.empty()) {
            out += ';';
            out += percent_encode(params_, is_params_safe);
        }
    }
    if (!parameters_.empty()) {
        out += '?';
        out += parameters_.to_text();
    }
    if (!fragment_.empty()) {
        out += '#';
        out += form_encode(fragment_);
    }
    return out;
}

void Url::set_scheme(std::string_view scheme) {
    std::string lower = to_lower(scheme);
    // The comparison follows the lower-casing, so setting "HTTP" over "http" keeps the original
    // text.
    if (lower == scheme_) return;
    scheme_ = std::move(lower);
    text_.clear();
}

void Url::set_host(std::string_view host) {
    std::string lower = to_lower(host);
    if (lower == host_) return;
    host_ = std::move(lower);
    text_.clear();
}

void Url::set_port(int port) {
    if (port == port_) return;
    port_ = port;
    text_.clear();
}

void Url::set_path(std::string_view path) {
    if (path == path_) return;
    path_ = path;
    text_.clear();
}

void Url::set_fragment(std::string_view fragment) {
    if (fragment == fragment_) return;
    fragment_ = fragment;
    text_.clear();
}

void Url::set_parameter(std::string_view name, std::string_view value) {
    parameters_.set(name, value);
    // Unlike the setters above, this drops the kept text even when the value is unchanged.
    text_.clear();
}

void Url::drop_empty_parameters() {
    parameters_.remove_empty();
    text_.clear();
}

void Url::resolve(const Url& base) {
    // A reference with its own scheme is already absolute and takes nothing from the base.
    if (!scheme_.empty()) return;
    // The kept text spells the unresolved reference, so it must go before the parts are filled in.
    text_.clear();
    scheme_ = base.scheme_;
    if (!host_.empty()) {
        // A network-path reference ("//host/...") gets the port of the
        // scheme it now has.
        if (port_ == 0 && valid_) port_ = default_port(scheme_);
        return;
    }
    host_ = base.host_;
    port_ = base.port_;
    valid_ = valid_ && base.valid_;
    // Only the path is taken over, not the base's params or parameters: "?a=1" against "/x/y"
    // gives "/x/y?a=1".
    if (path_.empty()) {
        path_ = base.path_;
    } else if (path_[0] != '/') {
        std::string_view relative = path_;
        if (relative.starts_with("./")) relative.remove_prefix(2);
        const std::string_view base_path = base.path_.empty() ? std::string_view("/") : base.path_;
        const auto last_slash = base_path.rfind('/');
        const std::string_view directory =
            last_slash == std::string_view::npos ? std::string_view() : base_path.substr(0, last_slash + 1);
        // With base "/docs/a.html", the reference "./b.html" gives "/docs/" plus "b.html".
        // relative is a view into path_, so the joined string is built in full before path_ is
        // assigned.
        path_ = std::string(directory) + std::string(relative);
    }
}

void Url::to_origin_form() {
    // Cleared directly, because set_scheme and set_host would also wipe the kept text that is cut
    // below.
    scheme_.clear();
    host_.clear();
    if (!text_.empty()) {
        std::string target = text_.substr(std::min(target_offset_, text_.size()));
        if (!target.starts_with('/')) target.insert(target.begin(), '/');
        text_ = std::move(target);
        // The text now starts at the target, so a second call must cut nothing.
        target_offset_ = 0;
    } else if (path_.empty()) {
        // Without a kept text the result is rebuilt from the parts, where the empty host already
        // leaves out credentials and port; only the path needs a value.
        path_ = "/";
    }
}

}  // namespace kelp
