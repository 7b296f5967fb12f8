/*
 * Hands an admin request back to its handler to serve a local file.
 */
#include "engine/admin_dispatcher.h"

#include "engine/request_handler.h"

namespace kelp {

AdminDispatcher::~AdminDispatcher() = default;

void AdminDispatcher::dispatch(RequestHandler& handler) { handler.serve_local_file(); }

}  // namespace kelp
