// The two steps that put a transaction before the filters: filtering the request head once
// the request was read and admitted, and filtering the response head once it arrived. The
// chains come from the chain factory; the steps read what the chain did and choose where
// the transaction goes next.
#include <memory>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "filtering/chains/chain_factory.h"

namespace kelp {

void RequestHandler::filter_request_headers() {
    if (tx_->addressed_to_proxy) {
        dispatch_admin_request();
        return;
    }
    if (!tx_->filtering) {
        set_state(HandlerState::processing_request);
        return;
    }
    const std::unique_ptr<RequestHeaderChain> chain = objects_.chains->request_chain(*this);
    if (chain->empty()) {
        set_state(HandlerState::processing_request);
        return;
    }
    chain->process(tx_->request);
    switch (chain->action()) {
        case ChainAction::none: set_state(HandlerState::processing_request); return;
        // The client connection closes without an answer; the body is not read.
        case ChainAction::blocked: set_state(HandlerState::aborting_server_connection); return;
        case ChainAction::redirected:
            drain_request_body();
            redirect_and_finish(absolute_admin_url(chain->redirect_url()));
            return;
    }
}

void RequestHandler::filter_response_headers() {
    if (!tx_->filtering) {
        set_state(HandlerState::pumping_response);
        return;
    }
    const std::unique_ptr<ResponseHeaderChain> chain = objects_.chains->response_chain(*this);
    chain->process(tx_->response);
    switch (chain->action()) {
        case ChainAction::none: set_state(HandlerState::pumping_response); return;
        case ChainAction::blocked: set_state(HandlerState::aborting_server_connection); return;
        case ChainAction::redirected:
            close_server_connection();
            redirect_and_finish(absolute_admin_url(chain->redirect_url()));
            return;
    }
}

}  // namespace kelp
