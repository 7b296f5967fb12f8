// The listening TCP socket.
#pragma once

#include "foundation/net/socket.h"

namespace kelp {

inline constexpr int kListenBacklog = 15;

class ServerSocket : public Socket {
public:
    // Creates the socket when needed, resolves the address, allows the address to be
    // reused, binds and listens with a backlog of 15. The first failing step's error stays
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
