/*
 * Passes a request straight back to its exchange, which serves a local file.
 */
#include "engine/handler/admin_dispatcher.h"

#include "engine/handler/admin_exchange.h"

namespace kelp {

AdminDispatcher::~AdminDispatcher() = default;

void AdminDispatcher::dispatch(AdminExchange& exchange) { exchange.serve_local_file(); }

}  // namespace kelp
