// State 0 of the request handler: reading the next request on the client connection,
// completing its URL and target, and deciding how the transaction goes on.
#include "engine/handler/request_reading.h"

#include <algorithm>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "filtering/content/file_kind.h"
#include "filtering/core/crunch_log.h"
#include "foundation/http/content_type.h"
#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kConnectMethod = "CONNECT";

bool is_host_character(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

bool is_valid_request_host(std::string_view host) {
    return std::all_of(host.begin(), host.end(), is_host_character);
}

void RequestHandler::reset_transaction() {
    response_.clear_headers();
    set_response_content(content_type::any, "");
    set_content_category("");
    set_file_kind(FileKind::Unknown);
    clear_properties();
    addressed_to_proxy_ = false;
    request_body_consumed_ = false;
}

void RequestHandler::read_request_headers() {
    filtering_ = objects_.values.filtering.load();
    reset_transaction();
    if (!read_request()) {
        set_state(handler_state::done);
        return;
    }

    if (request_.method() == kConnectMethod) {
        if (!objects_.tunnel_ports.contains(target_.port)) {
            log_proxy().log(kLogError, "Tunneling is disabled for port " + std::to_string(target_.port));
            send_error_page(400, "");
            drain_request_body();
            return;  // the connection may carry a further request
        }
        if (!check_access(false)) return;
        set_state(handler_state::tunneling);
        return;
    }

    if (request_.version().compare(HttpVersion{1, 1}) < 0) client_keep_alive_ = false;
    std::string mime;
    const ContentType kind = guess_url_content_type(request_url_, mime);
    set_response_content(kind, mime);
    set_file_kind(file_kind_of_content_type(kind));

    addressed_to_proxy_ = is_addressed_to_proxy(request_url_);
    if (addressed_to_proxy_ && request_url_.path().starts_with("/null.")) {
        // The built-in null objects are served to everyone.
        set_state(handler_state::processing_request);
        return;
    }
    if (!check_access(false)) return;

    if (filtering_ &&
        (request_url_.scheme() != "http" || objects_.whitelist->matches(request_url_, ""))) {
        filtering_ = false;
    }
    set_state_if(filtering_, handler_state::filtering_request_headers, handler_state::processing_request);
}

bool RequestHandler::read_request() {
    if (!client_keep_alive_) return false;
    if (!request_.read_headers(client_reader_)) {
        if (!request_.head_error().empty()) {
            // The connection cannot carry a further request after a refused head.
            refuse_request("Refused request from " + client_address_.to_string() + ": " +
                               request_.head_error(),
                           false);
        }
        return false;
    }
    objects_.header_trace->write("Received request", request_);
    // A login written into the URL stays out of the log.
    log_proxy().log(kLogInfo, "Request: " + without_url_logins(request_.first_line()));
    return resolve_target();
}

void RequestHandler::refuse_request(const std::string& log_text, bool drain) {
    log_proxy().log(kLogError, log_text);
    client_keep_alive_ = false;
    send_error_page(400, "");
    if (drain) drain_request_body();
}

bool RequestHandler::resolve_target() {
    const bool connect = request_.method() == kConnectMethod;
    if (connect) {
        // The target of CONNECT is an authority, "host:port", never a URL with a scheme.
        request_url_.parse("//" + request_.url_text());
    } else {
        request_url_ = request_.url();
    }

    if (request_url_.host().empty()) {
        const std::string host = connect ? std::string() : request_.header("Host");
        if (host.empty()) {
            refuse_request("Empty host name", true);
            return false;
        }
        const Url base(contains(host, "://") ? host : "http://" + host, Url::authority_first);
        request_url_.resolve(base);
    }
    if (!request_url_.is_valid()) {
        refuse_request("Invalid URL: " + without_url_logins(request_.url_text()), true);
        return false;
    }
    if (!is_valid_request_host(request_url_.host())) {
        refuse_request("Invalid host name in request from " + client_address_.to_string(), true);
        return false;
    }

    if (request_url_.scheme().empty()) request_url_.set_scheme("http");
    if (request_url_.scheme() != "http" && request_url_.scheme() != "ftp") {
        log_proxy().log(kLogError, "Only HTTP and FTP URLs are supported");
        redirect_and_finish(absolute_admin_url("scheme-not-supported"));
        drain_request_body();
        return false;
    }

    const std::string referrer = request_.header("Referer");
    if (referrer.empty())
        referrer_url_.clear();
    else
        referrer_url_.parse(referrer, 0);
    client_keep_alive_ = request_.keep_alive();

    int port = request_url_.port();
    if (port == 0 && !connect) port = 80;
    target_ = HostPort(request_url_.host(), port);
    return true;
}

}  // namespace kelp
