// The two steps that put a transaction before the filters: filtering the request head once
// the request was read and admitted, and filtering the response head once it arrived. The
// request step gives the transaction its host's category, answers what the dynamic block
// list remembers and runs the request chain; the response step catches redirects to
// addresses that filters blocked or redirected before and runs the response chain. The
// chains come from the chain factory; the steps read what the chain did and choose where
// the transaction goes next.
#include <memory>
#include <string>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/relay/forwarding.h"
#include "engine/server/process_objects.h"
#include "filtering/blocks/block_list.h"
#include "filtering/chains/chain_factory.h"
#include "filtering/core/crunch_log.h"
#include "filtering/scope/category_lookup.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::string_view kServerPush = "multipart/x-mixed-replace";

// A GET that the block list remembers is answered from it: redirected again, or closed
// without an answer. False when the list holds nothing for it.
bool answer_from_block_list(RequestHandler& handler) {
    BlockRecord record;
    if (!dynamic_block_list().lookup(handler.request_url(), handler.user(), record)) return false;
    const bool redirect = record.action.is_redirect();
    log_filter_action(record.filter_name, handler.user(), handler.request_url().to_text(),
                      handler.referrer_url().to_text(), redirect ? "redirected" : "blocked",
                      redirect ? record.action.url() : "", "comment",
                      redirect ? "Cached redirect" : "Cached block");
    handler.drain_request_body();
    if (redirect)
        handler.redirect_and_finish(handler.absolute_admin_url(record.action.url()));
    else
        handler.set_state(HandlerState::done);
    return true;
}

// A 301 or 302 to an address that filters blocked or redirected before is answered as that
// address was, and the redirecting page joins the block list. Filtered or not, a redirect
// never passes the response chain.
void check_redirect_target(RequestHandler& handler) {
    const std::string location = handler.response().header("Location");
    BlockRecord record;
    bool found = false;
    if (!location.empty()) {
        // A relative Location names an address of the redirecting page's server.
        Url target(location);
        target.resolve(handler.request_url());
        found = dynamic_block_list().lookup(target, handler.user(), record);
    }
    if (!found) {
        handler.set_state(HandlerState::pumping_response);
        return;
    }
    // The redirecting page alone, even when the record holds for a whole directory.
    BlockRecord entry = record;
    entry.exact_path = true;
    dynamic_block_list().add(handler.request_url(), handler.user(), entry);
    const bool redirect = record.action.is_redirect();
    log_filter_action(record.filter_name, handler.user(), location, handler.request_url().to_text(),
                      redirect ? "redirected" : "blocked", redirect ? record.action.url() : "", "comment",
                      redirect ? "Redirect to an address previously redirected by a filter"
                               : "Redirect to an address previously blocked by a filter");
    if (redirect) {
        handler.objects().forwarding->drain_response_body(handler);
        handler.redirect_and_finish(handler.absolute_admin_url(record.action.url()));
        return;
    }
    // The body was not read: the server connection cannot be used again.
    handler.close_server_connection();
    handler.set_state(HandlerState::done);
}

}  // namespace

void RequestHandler::filter_request_headers() {
    if (tx_->addressed_to_proxy) {
        dispatch_admin_request();
        return;
    }
    set_content_category(category_lookup().category_of_host(tx_->request_url.host()));
    if (!tx_->filtering) {
        set_state(HandlerState::processing_request);
        return;
    }
    if (tx_->request.method() == "GET" && answer_from_block_list(*this)) return;
    const std::unique_ptr<RequestHeaderChain> chain = objects_.chains->request_chain(*this);
    if (chain->empty()) {
        set_state(HandlerState::processing_request);
        return;
    }
    chain->process(tx_->request);
    switch (chain->action()) {
        case ChainAction::none:
            set_state(HandlerState::processing_request);
            return;
        // The client connection closes without an answer; the body is not read.
        case ChainAction::blocked:
            set_state(HandlerState::aborting_server_connection);
            return;
        case ChainAction::redirected:
            drain_request_body();
            redirect_and_finish(absolute_admin_url(chain->redirect_url()));
            return;
    }
}

void RequestHandler::filter_response_headers() {
    const int status = tx_->response.status();
    if (status == 301 || status == 302) {
        check_redirect_target(*this);
        return;
    }
    if (!tx_->filtering) {
        set_state(HandlerState::pumping_response);
        return;
    }
    if (starts_with_ignore_case(trim(tx_->response.header("Content-Type")), kServerPush)) {
        // Server push streams pass unfiltered.
        tx_->filtering = false;
        set_state(HandlerState::pumping_response);
        return;
    }
    const std::unique_ptr<ResponseHeaderChain> chain = objects_.chains->response_chain(*this);
    chain->process(tx_->response);
    switch (chain->action()) {
        case ChainAction::none:
            set_state(HandlerState::pumping_response);
            return;
        case ChainAction::blocked:
            set_state(HandlerState::aborting_server_connection);
            return;
        case ChainAction::redirected:
            close_server_connection();
            redirect_and_finish(absolute_admin_url(chain->redirect_url()));
            return;
    }
}

}  // namespace kelp
