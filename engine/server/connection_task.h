// The task that serves one accepted client connection on a worker thread.
#pragma once

#include <functional>

#include "foundation/platform/thread.h"

namespace kelp {

// Makes the task for the descriptor of an accepted connection; the task owns the
// descriptor from then on (and closes it when deleted unrun).
using ConnectionTaskFactory = std::function<Thread*(int descriptor)>;

// The task the server gives each connection: a request handler.
Thread* make_connection_task(int descriptor);

}  // namespace kelp
