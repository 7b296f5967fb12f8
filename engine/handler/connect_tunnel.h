// The bytes of a CONNECT tunnel, copied both ways between the client and the server.
#pragma once

#include <cstdint>

#include "foundation/net/socket_stream.h"
#include "foundation/platform/thread.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/stream.h"

namespace kelp {

// Most bytes that one copy step moves.
inline constexpr std::size_t kTunnelChunk = 2048;

// One read of at most kTunnelChunk bytes from the source, then writes to the destination
// until all of them are written, each write adding its count to the counter. A read of 0
// bytes or a write of 0 bytes fails the step.
bool tunnel_copy_step(Stream& source, std::uint64_t& counter, Stream& destination);

struct TunnelTraffic {
    std::uint64_t download = 0;  // server to client
    std::uint64_t upload = 0;    // client to server
};

// Copies until either side ends its connection, a copy step fails, the owner is asked to
// stop, or nothing was copied for idle_limit_ms. The bytes that the client reader holds
// already (sent right after the CONNECT head) go to the server first. Waits on both
// sockets at once for the remaining idle time; writes wait at most idle_limit_ms for the
// peer to take the bytes.
TunnelTraffic relay_tunnel(BufferedStream& client_reader, SocketStream& client,
                           SocketStream& server, std::uint64_t idle_limit_ms, const Thread& owner);

}  // namespace kelp
