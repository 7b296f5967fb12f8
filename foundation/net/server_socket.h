// The listening TCP socket.
#pragma once

#include <limits>

#include "foundation/net/socket.h"

namespace kelp {

// Connections that may wait to be accepted. The system cuts a larger backlog down to its
// own maximum (net.core.somaxconn), so this asks for that maximum: a burst of connections
// arriving at once is kept rather than refused.
inline constexpr int kListenBacklog = std::numeric_limits<int>::max();

class ServerSocket : public Socket {
public:
    // Creates the socket when needed, resolves the address, allows the address to be
    // reused, binds and listens with the system's largest backlog. The first failing step's error stays
    // (the socket stays open then).
    bool listen(const HostPort& address);
    // Waits for one connection and hands out its descriptor (close-on-exec), for a
    // SocketStream to take. False with the error kept, also when another thread shut the
    // socket down.
    bool accept(int& descriptor);
    // The port the socket is bound to (the one the system chose for port 0); 0 when none.
    int local_port() const;
};

}  // namespace kelp
