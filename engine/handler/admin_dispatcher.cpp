#include "engine/handler/admin_dispatcher.h"

#include "engine/handler/request_handler.h"

namespace kelp {

AdminDispatcher::~AdminDispatcher() = default;

void AdminDispatcher::dispatch(RequestHandler& handler) { handler.serve_local_file(); }

}  // namespace kelp
