/*
 * Serves one client connection as a state machine: run calls step until the state is done or a
 * stop is requested, and the method of each state chooses the next one. Between requests run may
 * also return early to wait, and is then entered again. One transaction object holds the current
 * request and response and is replaced for the next. Upstream work goes to the forwarding object
 * and administration requests to the dispatcher, while request_stop shuts the sockets down so that
 * blocked calls return.
 */
#include "engine/handler/request_handler.h"

#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "engine/handler/handler_admin_exchange.h"
#include "engine/handler/handler_state.h"
#include "engine/server/process_objects.h"
#include "foundation/files/paths.h"
#include "foundation/log/log.h"
#include "foundation/net/resolver.h"

namespace kelp {

namespace {

constexpr std::string_view kHandlerName = "Request Handler";
constexpr std::string_view kIndexFile = "index.html";

bool is_loopback_or_any(std::uint32_t network_order) {
    const std::uint32_t address = ntohl(network_order);
    return address == 0 || (address >> 24) == 127;
}

}  // namespace

RequestHandler::RequestHandler(int descriptor, ProcessObjects& objects)
    : Thread(std::string(kHandlerName)),
      objects_(objects),
      state_text_(kInitializingStateText),
      client_(descriptor),
      client_input_(client_),
      client_reader_(client_input_),
      client_writer_(client_),
      server_reader_(upstream_),
      server_writer_(upstream_) {
    // The accessors use tx_ without a check, so it must hold a value from the start.
    tx_.emplace();
    const int timeout = objects_.values.client_timeout;
    // A value of 30 sets 30000; zero or less leaves the socket's timeouts alone.
    if (timeout > 0) {
        client_.set_receive_timeout(timeout * 1000);
        client_.set_send_timeout(timeout * 1000);
    }
    // A client that leaves, or is shut down by a stop, ends every wait on the upstream side.
    upstream_.set_hangup_watch(client_.descriptor());
}

RequestHandler::~RequestHandler() = default;

// Can be entered several times for one connection: started_ keeps the connect step to the first
// entry, and state_ carries on where the last one stopped. After a return, wants_to_wait_ tells a
// pause from an end.
void RequestHandler::run() {
    if (!started_) {
        started_ = true;
        set_state(HandlerState::reading_request_headers);
        client_address_ = client_.peer_address();
        log_proxy().log(kLogInfo, "Connect from " + client_address_.to_string());
        // Set before the loop, so that even the first request can be waited for without holding
        // the thread.
        client_keep_alive_ = true;
    }
    wants_to_wait_ = false;
    while (state_ != HandlerState::done && !stop_requested()) {
        // The arrival check comes last because it moves buffered bytes; it runs only when waiting
        // is allowed and the connection is being kept.
        if (may_wait_ && state_ == HandlerState::reading_request_headers && client_keep_alive_ &&
            !next_request_arrived()) {
            // Nothing of the last transaction is kept while the connection waits.
            reset_transaction();
            transaction_fresh_ = true;
            wants_to_wait_ = true;
            return;
        }
        step();
    }
}

// The reader above client_input_ may already hold the start of a following request. Those bytes
// are put back first, since only client_input_ is asked for progress and would otherwise report
// waiting for a request that is already here. Any progress other than waiting lets run go on.
bool RequestHandler::next_request_arrived() {
    std::string read_ahead;
    if (client_reader_.take_read_ahead(read_ahead) > 0) client_input_.put_back(read_ahead);
    return client_input_.progress() != HeadCollector::Progress::waiting;
}

// The stop flag is set before the lock is taken, and set_tunnel_socket checks it under the same
// lock. Whichever comes first, a registered tunnel socket is shut down: either this method sees
// the pointer or the other one sees the flag.
void RequestHandler::request_stop() {
    Thread::request_stop();
    client_.shutdown();
    std::lock_guard<std::mutex> hold(tunnel_lock_);
    if (tunnel_socket_) tunnel_socket_->shutdown();
}

// Names the state in which the exception came, as in "(Pumping response)".
void RequestHandler::on_exception(const std::string& text) {
    std::string line = "Exception in " + name() + " (" + std::string(state_text_) + ")";
    if (!text.empty()) line += ": " + text;
    log_proxy().log(kLogError, line);
}

// The pointer is borrowed. Pass null before the socket is destroyed, or request_stop could use a
// dead one.
void RequestHandler::set_tunnel_socket(SocketStream* socket) {
    std::lock_guard<std::mutex> hold(tunnel_lock_);
    tunnel_socket_ = socket;
    if (socket && stop_requested()) socket->shutdown();
}

std::string RequestHandler::request_content_type() const { return tx_->request.header("Content-Type"); }

std::string RequestHandler::response_content_type() const { return tx_->response.header("Content-Type"); }

void RequestHandler::reset_transaction() {
    // run has already cleared the transaction before a wait; the flag skips exactly one reset, and
    // the next call clears again.
    if (std::exchange(transaction_fresh_, false)) return;
    tx_.emplace();
    reset_transaction_values();
}

void RequestHandler::set_response_content(ContentType kind, std::string_view mime_type) {
    tx_->response_content_kind = kind;
    tx_->response_mime_type = mime_type;
}

// Cheap tests come first. A URL without a host, as in a request for "/index.html", is meant for
// the proxy itself, and the pseudo domain matches on any port. Comparing the port before the host
// spares a name lookup for most other addresses.
bool RequestHandler::is_addressed_to_proxy(const Url& url) const {
    const std::string host = url.host();
    if (host.empty()) return true;
    if (host == objects_.pseudo_domain) return true;
    if (url.port() != objects_.listen_address.port) return false;
    return is_listening_host(host);
}

bool RequestHandler::is_listening_address(const HostPort& address) const {
    return address.port == objects_.listen_address.port && is_listening_host(address.host);
}

bool RequestHandler::is_listening_host(const std::string& host) const {
    if (host == "127.0.0.1" || host == "localhost") return true;
    if (host == objects_.listen_address.host) return true;
    // Every loopback address and the any-address reach this listener as well, so a
    // request for them on the listening port must never be forwarded to ourselves.
    std::uint32_t address = 0;
    // A name that can't be resolved counts as foreign. The lookup may block, which is why the
    // plain text comparisons come before it.
    if (resolve_host(address, host) != 0) return false;
    if (is_loopback_or_any(address)) return true;
    // Own addresses are compared in host order, so the resolved one is converted first.
    const IpAddress resolved(ntohl(address));
    const auto& own = objects_.own_addresses;
    return std::find(own.begin(), own.end(), resolved) != own.end();
}

// Text with "://" is returned as it is. Otherwise "blocked.html" and "/blocked.html" both give the
// same URL, since the slash is added only when it is missing.
std::string RequestHandler::absolute_admin_url(std::string_view text) const {
    if (text.find("://") != std::string_view::npos) return std::string(text);
    std::string url = "http://" + objects_.redirect_to_self;
    if (!text.starts_with('/')) url += '/';
    url += text;
    return url;
}

std::string RequestHandler::local_file_for(const Url& url) const {
    // An empty result means that the URL isn't for the proxy, so there is no local file.
    if (!is_addressed_to_proxy(url)) return std::string();
    std::string path = url.path();
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = kIndexFile;
    return join_path(objects_.http_root_dir, path);
}

// Change the state through here: on_exception logs state_text_, which would name the old state if
// state_ were set alone.
void RequestHandler::set_state(HandlerState state) {
    state_ = state;
    state_text_ = handler_state_text(state);
}

// Runs one state. A method that leaves state_ unchanged is called again on the next round of run.
void RequestHandler::step() {
    switch (state_) {
        case HandlerState::reading_request_headers: read_request_headers(); break;
        case HandlerState::filtering_request_headers: filter_request_headers(); break;
        case HandlerState::processing_request: process_request(); break;
        case HandlerState::pumping_request: pump_request(); break;
        case HandlerState::reading_response_headers: read_response_headers(); break;
        case HandlerState::filtering_response_headers: filter_response_headers(); break;
        case HandlerState::pumping_response: pump_response(); break;
        case HandlerState::tunneling: tunnel(); break;
        case HandlerState::ftp_gateway: ftp_gateway(); break;
        case HandlerState::aborting_server_connection: abort_server_connection(); break;
        case HandlerState::done: break;
    }
}

void RequestHandler::process_request() {
    if (tx_->addressed_to_proxy)
        dispatch_admin_request();
    else
        objects_.forwarding->connect_or_gateway(*this);
}

void RequestHandler::pump_request() { objects_.forwarding->pump_request(*this); }

void RequestHandler::read_response_headers() { objects_.forwarding->read_response_headers(*this); }

void RequestHandler::pump_response() { objects_.forwarding->pump_response(*this); }

void RequestHandler::ftp_gateway() { objects_.forwarding->ftp_gateway(*this); }

// The way out when the connections can't be used further: no answer is sent from here, keep-alive
// is cleared, and done ends the loop in run.
void RequestHandler::abort_server_connection() {
    client_keep_alive_ = false;
    close_server_connection();
    set_state(HandlerState::done);
}

void RequestHandler::close_server_connection() { upstream_.close(); }

bool RequestHandler::check_access(bool admin) { return objects_.access_control->check_access(*this, admin); }

// Sets no state itself. The dispatched page has to choose one, for instance through finish, or run
// would dispatch the same request again.
void RequestHandler::dispatch_admin_request() {
    HandlerAdminExchange exchange(*this);
    objects_.admin_dispatcher->dispatch(exchange);
}

void RequestHandler::serve_local_file() { objects_.forwarding->serve_local_file(*this); }

}  // namespace kelp
