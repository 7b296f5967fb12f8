/*
 * Supplies the fallback behaviour for each forwarding step by moving the handler to its next
 * state: steps that begin an answer send a 404 page, while the pumping and header steps go
 * straight to aborting the server connection.
 */
#include "engine/forwarding.h"

#include "engine/handler_state.h"
#include "engine/request_handler.h"

namespace kelp {

namespace {

void answer_not_found(RequestHandler& handler, int state_when_sent) {
    // The body is drained first, so its bytes are not left ahead of the next request on the
    // connection.
    handler.drain_request_body();
    handler.set_state_if(handler.send_error_page(404, ""), state_when_sent, handler_state::done);
}

}  // namespace

Forwarding::~Forwarding() = default;

void Forwarding::connect_or_gateway(RequestHandler& handler) {
    answer_not_found(handler, handler_state::done);
}

void Forwarding::pump_request(RequestHandler& handler) {
    handler.set_state(handler_state::aborting_server_connection);
}

void Forwarding::read_response_headers(RequestHandler& handler) {
    handler.set_state(handler_state::aborting_server_connection);
}

void Forwarding::pump_response(RequestHandler& handler) {
    handler.set_state(handler_state::aborting_server_connection);
}

void Forwarding::ftp_gateway(RequestHandler& handler) {
    answer_not_found(handler, handler_state::done);
}

void Forwarding::serve_local_file(RequestHandler& handler) {
    // Unlike the gateway steps, this one goes back to reading request headers once the page is
    // sent, so the client connection can carry another request.
    answer_not_found(handler, handler_state::reading_request_headers);
}

}  // namespace kelp
