#include "engine/handler/filtering_stages.h"

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"

namespace kelp {

FilteringStages::~FilteringStages() = default;

void FilteringStages::filter_request_headers(RequestHandler& handler) {
    if (handler.addressed_to_proxy()) {
        handler.dispatch_admin_request();
        return;
    }
    handler.set_state(handler_state::processing_request);
}

void FilteringStages::filter_response_headers(RequestHandler& handler) {
    handler.set_state(handler_state::pumping_response);
}

}  // namespace kelp
