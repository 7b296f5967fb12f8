// A client connection to a loopback port, with 10 s limits on each read and write.
#pragma once

#include <memory>

#include "foundation/net/host_port.h"
#include "foundation/net/socket_stream.h"

namespace kelp::test {

// The connection, or none when nothing listens on the port.
inline std::unique_ptr<SocketStream> connect_to(int port) {
    auto client = std::make_unique<SocketStream>();
    client->set_receive_timeout(10000);
    client->set_send_timeout(10000);
    if (!client->connect(HostPort("127.0.0.1", port), 2000)) return nullptr;
    return client;
}

}  // namespace kelp::test
