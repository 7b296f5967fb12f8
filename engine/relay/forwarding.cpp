/*
 * Carries a transaction between client and upstream as steps of the handler's state machine: each
 * step does its work and then sets the state that follows. connect_or_gateway chooses the FTP
 * gateway or connects, after which pump_request, read_response_headers and pump_response take
 * their turns, with the filtering of the response headers between the last two. A relayed response
 * leads back to reading the next request, a failed one mostly to aborting the server connection.
 * Forwarding has no data members; what the steps share lives in the RequestHandler.
 */
#include "engine/relay/forwarding.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/handler/drain_stream.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/relay/http_root_files.h"
#include "engine/relay/response_relay.h"
#include "engine/relay/upstream_request.h"
#include "engine/server/process_objects.h"
#include "filtering/chains/chain_factory.h"
#include "filtering/content/file_kind.h"
#include "filtering/html/html_lexer.h"
#include "foundation/log/log.h"
#include "foundation/streams/stream_copy.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kFtpScheme = "ftp";
constexpr std::string_view kForwardedForChanged = "x-forwarded-for-changed";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// How long the client may stay silent after a response from a server that kept its
// connection without telling the body's length.
constexpr int kReducedClientTimeoutMs = 2500;

// The handler's client end as the relay sees it.
class HandlerClient : public ResponseClient {
public:
    explicit HandlerClient(RequestHandler& handler) : handler_(handler) {}
    Stream& writer() override { return handler_.client_writer(); }
    bool send_head(const HttpResponse& response) override { return handler_.send_response_headers(response); }
    bool keep_alive() const override { return handler_.client_keep_alive(); }
    void set_keep_alive(bool keep) override { handler_.set_client_keep_alive(keep); }

private:
    // Not owned: the steps create this adapter on the stack for the length of one call.
    RequestHandler& handler_;
};

// Without a current connection this does nothing, so connect_upstream may call it after a failed
// connect too.
void set_category_of_connection(RequestHandler& handler) {
    if (ServerConnection* connection = handler.upstream().current())
        connection->set_category(handler.content_category());
}

// A client that waits for "100 Continue" before it sends its body gets it from the proxy,
// which sends the body on without waiting for the server.
bool expects_continue(const HttpRequest& request) {
    // Case and surrounding blanks do not matter. A request older than HTTP/1.1 does not count,
    // since interim responses came with that version.
    return equals_ignore_case(trim(request.header("Expect")), "100-continue") &&
           request.version().compare(HttpVersion{1, 1}) >= 0;
}

// The largest 64-bit count stands for "no limit", so the copy runs to the end of the source.
// finish() is reached only after a complete copy; a body that broke off is not ended as if it were
// whole.
bool copy_body(Stream& source, BodyWriter& writer) {
    return copy_stream(source, writer, std::numeric_limits<std::uint64_t>::max()) && writer.finish();
}

}  // namespace

Forwarding::~Forwarding() = default;

void Forwarding::connect_or_gateway(RequestHandler& handler) {
    if (handler.request_url().scheme() == kFtpScheme) {
        handler.set_state(HandlerState::ftp_gateway);
        return;
    }
    if (connect_upstream(handler)) {
        handler.set_state(HandlerState::pumping_request);
        return;
    }
    handler.drain_request_body();
    handler.send_error_page(404, "");
    handler.set_state(HandlerState::done);
}

bool Forwarding::connect_upstream(RequestHandler& handler) {
    ServerStream& upstream = handler.upstream();
    const bool connected = upstream.connect(handler.target(), handler.user());
    if (connected) handler.server_reader().flush();
    set_category_of_connection(handler);
    return connected;
}

bool Forwarding::drain_response_body(RequestHandler& handler) {
    // The reader needs the request as well as the response, because the answer to a HEAD request
    // has no body whatever length its headers tell.
    const std::unique_ptr<Stream> reader = handler.response().body_reader(handler.server_reader(), handler.request());
    const bool drained = drain_stream(*reader);
    // What is left of the body would otherwise be read as the start of the next response on this
    // connection.
    if (!drained) handler.upstream().set_keep(false);
    return drained;
}

// Builds the chain, rewrites and sends the head, answers a waiting client and then copies the
// body. A write that fails on either side leads to aborting the server connection.
void Forwarding::pump_request(RequestHandler& handler) {
    HttpRequest& request = handler.request();
    const std::unique_ptr<Stream> body = handler.take_request_body();
    const bool answer_continue = expects_continue(request);
    // The proxy answers the expectation itself, so the server must not be asked for it again.
    if (answer_continue) request.remove_header("Expect");

    // The head goes out as HTTP/1.1 but keeps the client's version afterwards: that decides
    // how the response is framed for the client.
    const HttpVersion client_version = request.version();
    // The chain says before anything is read whether it may change the body's length.
    std::unique_ptr<BodyChain> chain;
    if (handler.filtering())
        chain = handler.objects().chains->raw_request_chain(handler, *body);
    else
        chain = std::make_unique<PassThroughChain>(*body);
    const ServerValues& values = handler.objects().values;
    UpstreamRequestRules rules;
    rules.accept_compressed = values.accept_compressed;
    rules.anonymize = values.anonymize;
    rules.via_proxy = handler.upstream().via_proxy();
    rules.forwarded_for_changed = handler.has_property(kForwardedForChanged);
    // Must be known before the head is rewritten: a length the client announced cannot be relied
    // on once the chain may change the body.
    rules.body_may_change = chain->changes_body();
    rules.client_host = handler.client_address().host;
    rules.request_url = handler.request_url();
    prepare_upstream_request(request, rules);
    const bool sent = send_request_headers(request, handler.server_writer(), handler.target(),
                                           *handler.objects().header_trace);
    request.set_version(client_version);
    if (!sent) {
        handler.set_state(HandlerState::aborting_server_connection);
        return;
    }
    // Comes only after the head went out upstream, so that a client is not invited to send a body
    // when the request has already failed.
    if (answer_continue &&
        !(handler.client_writer().write_string(kContinue) && handler.client_writer().flush())) {
        handler.set_state(HandlerState::aborting_server_connection);
        return;
    }

    // The writer is asked for after prepare_upstream_request has rewritten the request's headers.
    const std::unique_ptr<BodyWriter> writer = request.body_writer(handler.server_writer());
    handler.set_state_if(copy_body(chain->output(), *writer), HandlerState::reading_response_headers,
                         HandlerState::aborting_server_connection);
}

void Forwarding::read_response_headers(RequestHandler& handler) {
    HttpResponse& response = handler.response();
    // The final response must come within the server time-out, interim ones or not.
    ServerConnection* connection = handler.upstream().current();
    // A fixed point in time, not a limit for each read. With a time-out of 60 seconds, an interim
    // response after 50 leaves 10 for the final one. A time-out of 0 sets no deadline.
    if (connection && server_timeout() > 0)
        connection->set_read_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(server_timeout()));
    int interim = 0;
    const bool read = read_final_response(response, handler.server_reader(), *handler.objects().header_trace, interim);
    // Cleared whether or not the read succeeded, so that the deadline does not run on into the
    // body.
    if (connection) connection->set_read_deadline(std::nullopt);
    if (!read) {
        // The 502 page is sent only when interim responses came and no final one did; with none at
        // all the step goes straight to the aborting state.
        if (interim > 0) {
            log_error("No final response from " + handler.target().to_string() + " after " +
                      std::to_string(interim) + " interim responses");
            handler.upstream().set_keep(false);
            handler.send_error_page(502, "");
        }
        handler.set_state(HandlerState::aborting_server_connection);
        return;
    }
    // The response's own wish comes first, because the 101 case below has to override it.
    handler.upstream().set_keep(response.keep_alive());
    if (response.status() == 101) {
        // The server speaks another protocol on this connection from here on: neither side
        // can carry a further HTTP request.
        handler.upstream().set_keep(false);
        handler.set_client_keep_alive(false);
    }
    if (response.keep_alive_without_length()) {
        log_debug(
            "Invalid persistent response (neither Content-Length nor Transfer-Encoding); reducing "
            "timeout, not pooling connection");
        handler.client_connection().set_receive_timeout(kReducedClientTimeoutMs);
    }

    ContentType kind = handler.response_content_kind();
    std::string mime = handler.response_mime_type();
    // kind and mime start with the handler's present values and are passed in to be updated; the
    // file kind is derived anew only when the call answers true.
    const bool changed = content_kind_from_type(response.header("Content-Type"), kind, mime);
    handler.set_response_content(kind, mime);
    if (changed) handler.set_file_kind(file_kind_of_content_type(kind));
    handler.set_state(HandlerState::filtering_response_headers);
}

void Forwarding::finish_response(RequestHandler& handler, bool relayed) {
    if (!relayed) handler.upstream().set_keep(false);
    handler.set_state_if(relayed, HandlerState::reading_request_headers,
                         HandlerState::aborting_server_connection);
}

// Takes one of three ways: unfiltered bodies are relayed as they are, filtered ones other than
// HTML pass the external and raw chains, and HTML also goes through the lexer and the HTML chain.
// The raw chain may instead stop the response or redirect it.
void Forwarding::pump_response(RequestHandler& handler) {
    HttpRequest& request = handler.request();
    HttpResponse& response = handler.response();
    HandlerClient client(handler);
    const std::unique_ptr<Stream> reader = response.body_reader(handler.server_reader(), request);
    // With filtering on, a 404 or 206 still passes unchanged, since only a 200 body is filtered.
    if (!handler.filtering() || response.status() != 200) {
        finish_response(handler, relay_body(*reader, response, request, true, client));
        return;
    }

    ChainFactory& chains = *handler.objects().chains;
    const std::unique_ptr<BodyChain> external = chains.external_chain(handler, *reader);
    // The raw chain reads the external chain's output, which reads the server's body. Declared in
    // this order, each is destroyed before the one it reads from.
    const std::unique_ptr<BodyChain> raw = chains.raw_chain(handler, external->output());
    // Started before any head is sent, so that the raw chain's verdict can still replace the whole
    // response.
    raw->start();
    // Detection at the start of the body may have found the page's category.
    set_category_of_connection(handler);
    if (raw->action() == ChainAction::blocked) {
        finish_response(handler, false);
        return;
    }
    if (raw->action() == ChainAction::redirected) {
        // The body has not been read to its end, so the connection is closed before the client
        // gets its redirect.
        handler.close_server_connection();
        handler.redirect_and_finish(handler.absolute_admin_url(raw->redirect_url()));
        return;
    }
    // One chain that may change the body is enough to give up the announced length.
    const bool keep_length = !external->changes_body() && !raw->changes_body();
    if (handler.response_content_kind() != content_type::text_html) {
        finish_response(handler, relay_body(raw->output(), response, request, keep_length, client));
        return;
    }

    // HTML goes out without a length known beforehand, and a client older than HTTP/1.1 does not
    // know chunked bodies: the end of the connection must mark the end of the page. This is set
    // before the head is sent.
    if (request.version().compare(HttpVersion{1, 1}) < 0) handler.set_client_keep_alive(false);
    const std::unique_ptr<HtmlChain> html = chains.html_chain(handler);
    if (!send_response_head_only(response, request, client)) {
        finish_response(handler, false);
        return;
    }
    HtmlLexer lexer(raw->output());
    html->set_source(lexer);
    finish_response(handler, relay_tokens(*html, *reader, response, request, client));
}

void Forwarding::ftp_gateway(RequestHandler& handler) {
    // The next state may read another request from this client, so no rest of this body may remain
    // in front of it.
    handler.drain_request_body();
    HttpResponse& response = handler.response();
    // The gateway fills in `response`, whose status then decides what the client gets.
    const std::unique_ptr<Stream> body = handler.objects().ftp_gateway->open(
        handler.request(), handler.user(), handler.objects().folder_icon_url, response);
    bool sent = false;
    if (response.status() == 200 && body) {
        HandlerClient client(handler);
        sent = relay_body(*body, response, handler.request(), false, client);
    } else if (response.status() == 401) {
        // The gateway's own head is sent in place of an error page, so that its headers reach the
        // client.
        sent = handler.send_response_headers(response);
    } else {
        sent = handler.send_error_page(response.status(), response.header("X-FTP-Error"));
    }
    handler.set_state_if(sent, HandlerState::reading_request_headers,
                         HandlerState::aborting_server_connection);
}

void Forwarding::serve_local_file(RequestHandler& handler) {
    handler.drain_request_body();
    const Url url = handler.request_url();
    const std::string file =
        find_http_root_file(handler.objects().http_root_dir, handler.local_file_for(url), url.path());
    if (!file.empty()) {
        HandlerClient client(handler);
        const LocalFileResult result = send_local_file(file, handler.request(), handler.response(), client);
        // After cannot_open nothing has been sent and the 404 page below can still follow. After
        // `failed` the client may already have part of an answer, so no second one is sent.
        if (result != LocalFileResult::cannot_open) {
            handler.set_state_if(result == LocalFileResult::sent, HandlerState::reading_request_headers,
                                 HandlerState::done);
            return;
        }
    }
    handler.set_state_if(handler.send_error_page(404, ""), HandlerState::reading_request_headers,
                         HandlerState::done);
}

}  // namespace kelp
