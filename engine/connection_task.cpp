#include "engine/connection_task.h"

#include "engine/unhandled_connection.h"

namespace kelp {

// Until the request handler exists, a connection is only answered that it cannot be served.
Thread* make_connection_task(int descriptor) { return new UnhandledConnection(descriptor); }

}  // namespace kelp
