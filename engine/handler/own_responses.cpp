// The responses that the request handler composes itself, and the consumption of the
// request body before it answers.
#include "engine/handler/own_responses.h"

#include <algorithm>

#include "engine/handler/drain_stream.h"
#include "engine/handler/error_page.h"
#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "foundation/http/http_status.h"
#include "foundation/log/log.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_copy.h"

namespace kelp {

namespace {

// Shared by the direct and the delayed way of sending a head, so both failures read alike in the
// log.
void log_head_not_sent(const HostPort& client) {
    log_proxy().log(kLogError, "Error sending response headers to " + client.to_string());
}

}  // namespace

// Flushes at once, so true means that the writer passed the head on without an error. Either
// failure is logged here; callers need not log it again.
bool RequestHandler::send_response_headers(const HttpResponse& response) {
    objects_.header_trace->write("Sent response", response);
    const bool written = response.write_headers(client_writer_);
    if (written && client_writer_.flush()) return true;
    log_head_not_sent(client_address_);
    return false;
}

// Leaves the head in the writer's buffer, so it can leave together with the first body bytes. A
// true result therefore doesn't mean that it was sent; response_head_unsent tells that later.
bool RequestHandler::write_response_headers(const HttpResponse& response) {
    objects_.header_trace->write("Sent response", response);
    const bool written = response.write_headers(client_writer_);
    // The writer's byte count just after the head. With 5000 bytes accepted before and a head of
    // 300, this is 5300.
    head_end_ = client_writer_.accepted();
    if (written) return true;
    log_head_not_sent(client_address_);
    return false;
}

// Compares what the writer has passed on with the end of the head: with a head ending at 5300, a
// count of 5100 means that part of it never left. Logs in that case, so call it once for a
// failure.
bool RequestHandler::response_head_unsent() {
    if (client_writer_.passed_on() >= head_end_) return false;
    log_head_not_sent(client_address_);
    return true;
}

// Reuses the transaction's response object, so headers received from a server are gone afterwards.
// Callers add their own headers after this call, not before.
void RequestHandler::prepare_own_response(int code) {
    tx_->response.clear_headers();
    tx_->response.set_version(HttpVersion{1, 1});
    tx_->response.set_status(code);
    // The same code as the response before keeps that response's reason otherwise.
    tx_->response.set_reason(status_reason(code));
}

// The caller must have set Content-Length to the body's size. A failed head sends no body, and a
// short write makes the result false even when the flush succeeds.
bool RequestHandler::send_with_body(std::string_view body) {
    if (!send_response_headers(tx_->response)) return false;
    const bool written = client_writer_.write(body.data(), body.size()) == body.size();
    return client_writer_.flush() && written;
}

bool RequestHandler::send_page(std::string_view body, std::string_view content_type) {
    prepare_own_response(200);
    tx_->response.set_header("Expires", kExpiresInThePast);
    tx_->response.set_header("Content-Length", std::to_string(body.size()));
    // An empty type leaves the header out.
    if (!content_type.empty()) tx_->response.set_header("Content-Type", content_type);
    return send_with_body(body);
}

void RequestHandler::send_page_and_finish(std::string_view body, std::string_view content_type) {
    // Body bytes left unread would be taken for the next request head on a kept connection.
    drain_request_body();
    set_state_if(send_page(body, content_type), HandlerState::reading_request_headers,
                 HandlerState::done);
}

bool RequestHandler::send_error_page(int code, std::string_view message) {
    // Built before the head, because Content-Length needs the padded size. The request body isn't
    // touched here; a caller that keeps the connection has to drain it.
    const std::string page = error_page(code, message);
    prepare_own_response(code);
    // A code without a reason of its own shows the message in its place.
    if (tx_->response.reason().empty()) tx_->response.set_reason(error_page_texts(code, message).reason);
    tx_->response.set_header("Content-Length", std::to_string(page.size()));
    return send_with_body(page);
}

bool RequestHandler::send_redirect(std::string_view url) {
    prepare_own_response(302);
    tx_->response.set_header("Location", url.empty() ? std::string_view("/") : url);
    // Tells the client that the answer ends with the head, so the connection can stay open.
    tx_->response.set_header("Content-Length", "0");
    return send_response_headers(tx_->response);
}

// Unlike send_page_and_finish, a failure here goes through aborting_server_connection, which also
// closes the upstream side before done.
void RequestHandler::redirect_and_finish(std::string_view url) {
    set_state_if(send_redirect(url), HandlerState::reading_request_headers,
                 HandlerState::aborting_server_connection);
}

// For its own pages the proxy acts as an origin server and asks with 401; for forwarded requests
// it asks as a proxy with 407.
bool RequestHandler::send_auth_required() {
    if (tx_->addressed_to_proxy) {
        prepare_own_response(401);
        tx_->response.set_header("WWW-Authenticate", kBasicChallenge);
    } else {
        prepare_own_response(407);
        tx_->response.set_header("Proxy-Authenticate", kBasicChallenge);
    }
    tx_->response.set_header("Content-Length", "0");
    return send_response_headers(tx_->response);
}

bool RequestHandler::send_connect_established() {
    prepare_own_response(200);
    // Replaces the 1.1 set by prepare_own_response. No Content-Length is given, since the bytes
    // after this head belong to the tunnel.
    tx_->response.set_version(HttpVersion{1, 0});
    tx_->response.set_header("Proxy-Agent", kProxyAgent);
    return send_response_headers(tx_->response);
}

bool RequestHandler::drain_request_body() {
    if (tx_->request_body_consumed) return true;
    // Set before reading, so the body is never read twice, even when this read fails. A later call
    // returns true without looking at the stream.
    tx_->request_body_consumed = true;
    std::unique_ptr<Stream> body = tx_->request.body_reader(client_reader_);
    return drain_stream(*body);
}

// Keeps at most limit + 1 bytes: a size above limit tells the caller that the body was too long,
// while the result stays true if the rest could be read. A body consumed before gives an empty
// text and true.
bool RequestHandler::read_request_body(std::string& out, std::size_t limit) {
    out.clear();
    if (tx_->request_body_consumed) return true;
    tx_->request_body_consumed = true;
    std::unique_ptr<Stream> body = tx_->request.body_reader(client_reader_);
    char piece[4096];
    // Past the limit the rest is read and dropped, so that the answer reaches a client
    // that is still sending; a body that goes on past the drop limit as well fails.
    std::uint64_t dropped = 0;
    for (;;) {
        const std::size_t got = body->read(piece, sizeof piece);
        if (got == 0) return body->last_error() == 0;
        if (out.size() <= limit) {
            const std::size_t room = limit - out.size();
            // With limit 10 and pieces of 8 bytes, the second piece has room 2, so 3 bytes are
            // added and the size becomes 11. The 5 left over are not counted; dropped starts with
            // the next piece.
            out.append(piece, room >= got ? got : room + 1);
        } else if ((dropped += got) > kDroppedBodyLimit) {
            return false;
        }
    }
}

// The caller owns the reader, but it reads from this handler's client_reader_ and must not outlive
// the handler. The body counts as consumed from here on, so the caller has to read it to its end
// before the next request head. A second call gives an empty stream, not null.
std::unique_ptr<Stream> RequestHandler::take_request_body() {
    if (tx_->request_body_consumed) return std::make_unique<MemoryStream>();
    tx_->request_body_consumed = true;
    return tx_->request.body_reader(client_reader_);
}

}  // namespace kelp
