// Reading request headers: the request handler reading the next request on the client connection,
// completing its URL and target, and deciding how the transaction goes on.
#include "engine/handler/request_reading.h"

#include <algorithm>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "filtering/content/file_kind.h"
#include "filtering/core/crunch_log.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/http/content_type.h"
#include "foundation/log/log.h"
#include "foundation/log/repeated_errors.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kConnectMethod = "CONNECT";

bool is_host_character(char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

bool is_valid_request_host(std::string_view host) {
    return std::all_of(host.begin(), host.end(), is_host_character);
}

bool is_valid_host_value(std::string_view value) {
    if (value.empty()) return true;
    const std::size_t colon = value.find(':');
    const std::string_view host = value.substr(0, colon);
    if (host.empty() || !is_valid_request_host(host)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = value.substr(colon + 1);
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
    return port.empty() || std::stoi(std::string(port)) <= 65535;
}

void RequestHandler::read_request_headers() {
    reset_transaction();
    tx_->filtering = objects_.values.filtering.load();
    if (!read_request()) {
        set_state(HandlerState::done);
        return;
    }

    if (tx_->request.method() == kConnectMethod) {
        // A tunnel to the proxy's own listening address would chain tunnels through itself.
        if (!objects_.tunnel_ports.contains(tx_->target.port) || is_listening_address(tx_->target)) {
            log_repeated_error("Tunneling is disabled for port " + std::to_string(tx_->target.port));
            send_error_page(400, "");
            drain_request_body();
            return;  // the connection may carry a further request
        }
        if (!check_access(false)) return;
        set_state(HandlerState::tunneling);
        return;
    }

    if (tx_->request.version().compare(HttpVersion{1, 1}) < 0) client_keep_alive_ = false;
    std::string mime;
    const ContentType kind = guess_url_content_type(tx_->request_url, mime);
    set_response_content(kind, mime);
    set_file_kind(file_kind_of_content_type(kind));

    tx_->addressed_to_proxy = is_addressed_to_proxy(tx_->request_url);
    if (tx_->addressed_to_proxy && tx_->request_url.path().starts_with("/null.")) {
        // The built-in null objects are served to everyone.
        set_state(HandlerState::processing_request);
        return;
    }
    if (!check_access(false)) return;

    // The whitelist's "@name" items exempt the hosts of that category.
    if (tx_->filtering &&
        (tx_->request_url.scheme() != "http" ||
         objects_.whitelist->matches(tx_->request_url,
                                     category_lookup().category_of_host(tx_->request_url.host())))) {
        tx_->filtering = false;
    }
    set_state_if(tx_->filtering, HandlerState::filtering_request_headers, HandlerState::processing_request);
}

bool RequestHandler::read_request() {
    if (!client_keep_alive_) return false;
    if (!tx_->request.read_headers(client_reader_)) {
        if (!tx_->request.head_error().empty()) {
            // The connection cannot carry a further request after a refused head.
            refuse_request("Refused request from " + client_address_.to_string() + ": " +
                               tx_->request.head_error(),
                           false);
        }
        return false;
    }
    objects_.header_trace->write("Received request", tx_->request);
    // A login written into the URL stays out of the log.
    log_proxy().log(kLogInfo, "Request: " + without_url_logins(tx_->request.first_line()));
    return resolve_target();
}

void RequestHandler::refuse_request(const std::string& log_text, bool drain) {
    log_repeated_error(log_text);
    client_keep_alive_ = false;
    send_error_page(400, "");
    if (drain) drain_request_body();
}

bool RequestHandler::resolve_target() {
    // One Host, naming a host and port and nothing else, so that no later reader of the
    // request can take it for another server than this proxy does.
    const HeaderField* host_field = tx_->request.find_header("Host");
    if (host_field && (host_field->count() > 1 || !is_valid_host_value(host_field->value(0)))) {
        refuse_request("Invalid Host header in request from " + client_address_.to_string(), false);
        return false;
    }
    const bool connect = tx_->request.method() == kConnectMethod;
    if (connect) {
        // The target of CONNECT is an authority, "host:port", never a URL with a scheme.
        tx_->request_url.parse("//" + tx_->request.url_text());
    } else {
        tx_->request_url = tx_->request.url();
    }

    if (tx_->request_url.host().empty()) {
        const std::string host = connect ? std::string() : tx_->request.header("Host");
        if (host.empty()) {
            refuse_request("Empty host name", true);
            return false;
        }
        const Url base("http://" + host);
        tx_->request_url.resolve(base);
    }
    if (!tx_->request_url.is_valid()) {
        refuse_request("Invalid URL: " + without_url_logins(tx_->request.url_text()), true);
        return false;
    }
    if (!is_valid_request_host(tx_->request_url.host())) {
        refuse_request("Invalid host name in request from " + client_address_.to_string(), true);
        return false;
    }

    if (tx_->request_url.scheme().empty()) tx_->request_url.set_scheme("http");
    if (tx_->request_url.scheme() != "http" && tx_->request_url.scheme() != "ftp") {
        log_proxy().log(kLogError, "Only HTTP and FTP URLs are supported");
        redirect_and_finish(absolute_admin_url("scheme-not-supported"));
        drain_request_body();
        return false;
    }

    const std::string referrer = tx_->request.header("Referer");
    if (referrer.empty())
        tx_->referrer_url.clear();
    else
        tx_->referrer_url.parse(referrer, 0);
    client_keep_alive_ = tx_->request.keep_alive() && !tx_->request.framed_twice();

    int port = tx_->request_url.port();
    if (port == 0 && !connect) port = 80;
    tx_->target = HostPort(tx_->request_url.host(), port);
    return true;
}

}  // namespace kelp
