// A loopback port that nothing listens on at the moment: bound once with port 0 and
// released again, for programs that must be told their port in a settings file.
#pragma once

#include "foundation/server_socket.h"

namespace kelp::test {

inline int free_loopback_port() {
    ServerSocket probe;
    if (!probe.listen(HostPort("127.0.0.1", 0))) return 0;
    return probe.local_port();
}

}  // namespace kelp::test
