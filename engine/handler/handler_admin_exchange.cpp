/*
 * Lets administration pages work on a request handler through the AdminExchange interface. Calls
 * go to the handler, so they act on its current transaction and its client connection. Two methods
 * do more than pass on: send_response joins a head and a body, and finish turns a yes or no into
 * the handler's next state.
 */
#include "engine/handler/handler_admin_exchange.h"

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"

namespace kelp {

const HttpRequest& HandlerAdminExchange::request() const { return handler_.request(); }

Url HandlerAdminExchange::request_url() const { return handler_.request_url(); }

std::string HandlerAdminExchange::user_name() const { return handler_.user_name(); }

const HostPort& HandlerAdminExchange::client_address() const { return handler_.client_address(); }

ProcessObjects& HandlerAdminExchange::objects() const { return handler_.objects(); }

std::string HandlerAdminExchange::absolute_admin_url(std::string_view text) const {
    return handler_.absolute_admin_url(text);
}

// The true asks for the administration form of the access check.
bool HandlerAdminExchange::check_admin_access() { return handler_.check_access(true); }

bool HandlerAdminExchange::read_request_body(std::string& out, std::size_t limit) {
    return handler_.read_request_body(out, limit);
}

bool HandlerAdminExchange::drain_request_body() { return handler_.drain_request_body(); }

// The head is flushed before the body is written, and a failed head ends the call with no body
// sent. The body is flushed even after a short write, so what was accepted still leaves, but the
// result is then false.
bool HandlerAdminExchange::send_response(const HttpResponse& head, std::string_view body) {
    if (!handler_.send_response_headers(head)) return false;
    BufferedStream& writer = handler_.client_writer();
    const bool written = writer.write(body.data(), body.size()) == body.size();
    return writer.flush() && written;
}

bool HandlerAdminExchange::send_response_head(const HttpResponse& head) {
    return handler_.send_response_headers(head);
}

Stream& HandlerAdminExchange::client_stream() { return handler_.client_writer(); }

bool HandlerAdminExchange::send_page(std::string_view body, std::string_view content_type) {
    return handler_.send_page(body, content_type);
}

bool HandlerAdminExchange::send_error_page(int code, std::string_view message) {
    return handler_.send_error_page(code, message);
}

bool HandlerAdminExchange::send_redirect(std::string_view url) { return handler_.send_redirect(url); }

void HandlerAdminExchange::serve_local_file() { handler_.serve_local_file(); }

// Keeping the connection sends the handler back to reading a request head; otherwise its run loop
// ends at done.
void HandlerAdminExchange::finish(bool keep) {
    handler_.set_state_if(keep, HandlerState::reading_request_headers, HandlerState::done);
}

}  // namespace kelp
