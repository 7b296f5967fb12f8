/*
 * Wraps an accepted descriptor in a heap-allocated handler, returned as a raw pointer.
 */
#include "engine/server/connection_task.h"

#include "engine/handler/request_handler.h"

namespace kelp {

Thread* make_connection_task(int descriptor) { return new RequestHandler(descriptor); }

}  // namespace kelp
