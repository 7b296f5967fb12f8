// One accepted client connection, served from its first request to the end of its
// keep-alive loop by a state machine of eleven states on one worker thread. The handler is
// also the request context of its transaction, through which filters see it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/handler/handler_state.h"
#include "engine/handler/transaction.h"
#include "engine/upstream/server_stream.h"
#include "filtering/core/request_context.h"
#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/connection_poller.h"
#include "foundation/net/head_collector.h"
#include "foundation/net/host_port.h"
#include "foundation/net/socket_stream.h"
#include "foundation/platform/thread.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/url/url.h"

namespace kelp {

class ProcessObjects;
ProcessObjects& process_objects();

class RequestHandler : public Thread, public RequestContext, public PolledConnection {
public:
    // Takes the accepted socket's descriptor (closed with the handler).
    explicit RequestHandler(int descriptor, ProcessObjects& objects = process_objects());
    ~RequestHandler() override;

    // Thread operations.
    // Runs the states from reading the first request until done or a stop request. When
    // the connection may wait in a poller, a turn ends instead where the next request is
    // to be read and its head has not come whole yet; the next turn goes on from there.
    void run() override;
    // From another thread: sets the stop flag and ends the client connection and a
    // running tunnel, so that a worker blocked in a read or a write on them returns at
    // once. The upstream stream belongs to the worker's thread alone; its waits watch the
    // client connection and end as soon as it is shut down.
    void request_stop() override;
    // Logs "Exception in <name> (<state text>)[: <text>]" at ERROR.
    void on_exception(const std::string& text) override;

    // The connection as a poller sees it between turns: the client socket, the bytes of
    // the next head as they come, and the client time-out as the limit of the wait.
    int poll_descriptor() const override { return client_.descriptor(); }
    HeadCollector::Progress take_input() override { return client_input_.collect(); }
    bool has_input() const override { return client_input_.has_input(); }
    int wait_limit_ms() const override { return client_.receive_timeout(); }
    void set_may_wait(bool may_wait) override { may_wait_ = may_wait; }
    bool wants_to_wait() const override { return wants_to_wait_; }

    // Request context.
    Url request_url() const override { return tx_->request_url; }
    Url referrer_url() const override { return tx_->referrer_url; }
    std::string user_name() const override { return user_; }
    std::string request_content_type() const override;
    std::string response_content_type() const override;
    ContentType response_content_kind() const override { return tx_->response_content_kind; }
    std::string response_mime_type() const override { return tx_->response_mime_type; }
    bool is_addressed_to_proxy(const Url& url) const override;
    std::string absolute_admin_url(std::string_view text) const override;
    // Whether the address is one of the proxy's own on its listening port: a tunnel there
    // would lead back into the proxy.
    bool is_listening_address(const HostPort& address) const;
    std::string local_file_for(const Url& url) const override;

    // States.
    void set_state(HandlerState state);
    void set_state_if(bool ok, HandlerState if_ok, HandlerState otherwise) { set_state(ok ? if_ok : otherwise); }
    HandlerState state() const { return state_; }
    std::string_view state_text() const { return state_text_; }

    // The steps of the states.
    // Reading request headers: reads the next request, completes its URL and target,
    // checks access and decides whether the transaction is filtered.
    void read_request_headers();
    // Reads and checks one request head; false ends the connection.
    bool read_request();
    // Completes the request URL and the target from the request line and "Host".
    bool resolve_target();
    // Filtering request headers: the administration pages, and the request chain of a
    // filtered transaction.
    void filter_request_headers();
    // Processing request: the dispatcher for requests addressed to the proxy, else the
    // upstream side.
    void process_request();
    // Pumping request.
    void pump_request();
    // Reading response headers.
    void read_response_headers();
    // Filtering response headers: the response chain of a filtered transaction.
    void filter_response_headers();
    // Pumping response.
    void pump_response();
    // Tunneling: copies bytes both ways between the client and the CONNECT target.
    void tunnel();
    // HTTP to FTP gateway.
    void ftp_gateway();
    // Aborting server connection: client keep-alive off, the upstream stream closed, done.
    void abort_server_connection();
    // Closes the upstream stream.
    void close_server_connection();

    // Steps of other parts.
    // Whether the request may proceed; false when the check answered and set the state.
    bool check_access(bool admin);
    // Hands a request addressed to the proxy to the administration dispatcher.
    void dispatch_admin_request();
    // Serves the file of the HTTP root directory that the request URL names.
    void serve_local_file();

    // The proxy's own responses, each built in the response member.
    // Writes the head of the response to the client and flushes; logs ERROR "Error
    // sending response headers to " + client address when it cannot.
    bool send_response_headers(const HttpResponse& response);
    // The same without the flush: the head goes out with what is written after it. A
    // failure to write it is logged as above.
    bool write_response_headers(const HttpResponse& response);
    // After a write to the client failed: whether the head of write_response_headers never
    // left, logged then as send_response_headers logs a head it cannot send.
    bool response_head_unsent();
    // A complete 200 page with "Expires", "Content-Length" and, when not empty,
    // "Content-Type".
    bool send_page(std::string_view body, std::string_view content_type);
    // Drains the request body, sends the page, then reads the next request when it was
    // sent, else done.
    void send_page_and_finish(std::string_view body, std::string_view content_type);
    // The HTML error page of a status code with an optional message.
    bool send_error_page(int code, std::string_view message);
    // A 302 head to the URL ("/" when empty).
    bool send_redirect(std::string_view url);
    // Sends the redirect, then reads the next request when it was sent, else aborts the
    // server connection.
    void redirect_and_finish(std::string_view url);
    // 401 with "WWW-Authenticate" for requests addressed to the proxy, else 407 with
    // "Proxy-Authenticate".
    bool send_auth_required();
    // "HTTP/1.0 200 OK" with "Proxy-Agent", which opens a tunnel.
    bool send_connect_established();
    // Reads the request body to its end and drops it; a body is consumed once per request.
    bool drain_request_body();
    // Reads the whole request body into out, at most limit + 1 bytes of it (the rest is
    // read and dropped, up to kDroppedBodyLimit); true when no error.
    bool read_request_body(std::string& out, std::size_t limit = SIZE_MAX);
    static constexpr std::uint64_t kDroppedBodyLimit = 64 << 20;
    // The reader of the request body for a step that forwards it; the body counts as
    // consumed from then on. Reads nothing when the body was consumed before.
    std::unique_ptr<Stream> take_request_body();

    // The members that the steps work on.
    ProcessObjects& objects() const { return objects_; }
    SocketStream& client_connection() { return client_; }
    BufferedStream& client_reader() { return client_reader_; }
    BufferedStream& client_writer() { return client_writer_; }
    ServerStream& upstream() { return upstream_; }
    BufferedStream& server_reader() { return server_reader_; }
    BufferedStream& server_writer() { return server_writer_; }
    const HostPort& client_address() const { return client_address_; }
    const HostPort& target() const { return tx_->target; }
    void set_target(const HostPort& target) { tx_->target = target; }
    const std::string& user() const { return user_; }
    void set_user(std::string_view user) { user_ = user; }
    void set_request_url(const Url& url) { tx_->request_url = url; }
    HttpRequest& request() { return tx_->request; }
    HttpResponse& response() { return tx_->response; }
    void set_response_content(ContentType kind, std::string_view mime_type);
    bool client_keep_alive() const { return client_keep_alive_; }
    void set_client_keep_alive(bool keep) { client_keep_alive_ = keep; }
    bool addressed_to_proxy() const { return tx_->addressed_to_proxy; }
    bool filtering() const { return tx_->filtering; }
    void set_filtering(bool filtering) { tx_->filtering = filtering; }

private:
    // The step of the current state.
    void step();
    // Whether the host is one on which the listening socket takes connections: the loopback
    // and any-address, the listening host, and the machine's own addresses.
    bool is_listening_host(const std::string& host) const;
    // A fresh transaction for the next request; none is made again for a transaction that
    // nothing has used since it was made.
    void reset_transaction();
    // Whether the next request's head has come whole (or the connection ended), with the
    // client reader's read-ahead given back to the client input for the wait.
    bool next_request_arrived();
    // Clears the response and gives it version 1.1 and the status with its reason.
    void prepare_own_response(int code);
    // Sends the response member's head, then the body, and flushes.
    bool send_with_body(std::string_view body);
    // Answers a request that cannot be served with the 400 page, the request body
    // drained unless the connection cannot carry another request.
    void refuse_request(const std::string& log_text, bool drain);
    // Whether the tunnel socket is in use; request_stop ends it.
    void set_tunnel_socket(SocketStream* socket);

    ProcessObjects& objects_;
    HandlerState state_ = HandlerState::reading_request_headers;
    std::string_view state_text_;
    SocketStream client_;
    // What the client sends: the bytes collected while the connection waited, then the
    // socket's.
    HeadCollector client_input_;
    // Releases its connection to the pool (when it may be reused) as the handler goes.
    ServerStream upstream_;
    BufferedStream client_reader_;
    BufferedStream client_writer_;
    BufferedStream server_reader_;
    BufferedStream server_writer_;
    HostPort client_address_;
    // The authenticated user of the connection.
    std::string user_;
    bool client_keep_alive_ = false;
    // Where the head of write_response_headers ends in the client writer's output.
    std::uint64_t head_end_ = 0;
    // The first turn has begun.
    bool started_ = false;
    bool may_wait_ = false;
    bool wants_to_wait_ = false;
    // The request of the moment; always holds one.
    std::optional<Transaction> tx_;
    // tx_ and the transaction values are fresh: made as the connection went to wait, and
    // untouched since.
    bool transaction_fresh_ = false;
    // The connection of a running tunnel, ended by request_stop.
    std::mutex tunnel_lock_;
    SocketStream* tunnel_socket_ = nullptr;
};

}  // namespace kelp
