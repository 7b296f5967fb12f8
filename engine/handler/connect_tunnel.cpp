// Tunneling: the request handler's tunnel of an allowed CONNECT request.
#include "engine/handler/connect_tunnel.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "engine/handler/handler_state.h"
#include "engine/handler/request_handler.h"
#include "engine/server/process_objects.h"
#include "engine/traffic/traffic_sink.h"
#include "engine/upstream/server_connection.h"
#include "foundation/log/log.h"
#include "foundation/platform/error_text.h"
#include "foundation/time/clock.h"

namespace kelp {

namespace {

constexpr int kTunnelIdleGraceMs = 50;

// Sends the client's read-ahead to the server: reads through the client reader without
// waiting until it gives less than a whole chunk, which leaves its buffer empty. False
// when a side ended or failed.
bool forward_read_ahead(BufferedStream& client_reader, SocketStream& client, SocketStream& server,
                        std::uint64_t& upload, bool& copied) {
    const int receive_timeout = client.receive_timeout();
    // With no receive time-out, a read with nothing waiting reports a time-out at once instead of
    // holding up the tunnel.
    client.set_receive_timeout(0);
    bool ok = true;
    char chunk[kTunnelChunk];
    for (;;) {
        const std::size_t got = client_reader.read(chunk, sizeof chunk);
        if (got == 0) {
            ok = client.last_error() == kErrorTimedOut;  // nothing waiting is no end
            break;
        }
        std::size_t done = 0;
        while (done < got) {
            const std::size_t put = server.write(chunk + done, got - done);
            if (put == 0) break;
            done += put;
            // Counted per write, so bytes the server took before a failure still show up in the
            // traffic.
            upload += put;
        }
        copied = true;
        if (done < got) {
            ok = false;
            break;
        }
        if (got < sizeof chunk) break;
    }
    client.set_receive_timeout(receive_timeout);
    return ok;
}

// poll on the two sockets for up to ms; the ready flags. False when the wait failed.
bool wait_for_either(SocketStream& client, SocketStream& server, int ms, bool& client_ready,
                     bool& server_ready) {
    pollfd entries[2] = {{client.descriptor(), POLLIN, 0}, {server.descriptor(), POLLIN, 0}};
    int ready = 0;
    do {
        // A signal that interrupts the wait only starts it again; other errors end the loop and
        // are reported as false.
        ready = ::poll(entries, 2, ms);
    } while (ready < 0 && errno == EINTR);
    // Any returned event counts as ready, also a hang-up or an error without data: the read that
    // follows then finds the end of the stream.
    client_ready = ready > 0 && entries[0].revents != 0;
    server_ready = ready > 0 && entries[1].revents != 0;
    return ready >= 0;
}

}  // namespace

// Moves at most one chunk, repeating short writes until all of it is out. False means that the
// source gave nothing or the destination stopped taking data; the counter holds what was really
// written either way.
bool tunnel_copy_step(Stream& source, std::uint64_t& counter, Stream& destination) {
    char chunk[kTunnelChunk];
    const std::size_t got = source.read(chunk, sizeof chunk);
    if (got == 0) return false;
    std::size_t done = 0;
    while (done < got) {
        const std::size_t put = destination.write(chunk + done, got - done);
        if (put == 0) return false;
        counter += put;
        done += put;
    }
    return true;
}

// First empties the client reader, since bytes buffered there would never wake a poll on the
// socket, then copies directly between the sockets. It ends when a side ends or fails, when the
// owner is asked to stop, or when nothing has moved for the idle limit.
TunnelTraffic relay_tunnel(BufferedStream& client_reader, SocketStream& client,
                           SocketStream& server, std::uint64_t idle_limit_ms, const Thread& owner) {
    TunnelTraffic traffic;
    // The time-out setters take an int, so a larger limit is capped at its maximum instead of
    // wrapping to a negative number.
    const int limit = static_cast<int>(std::min<std::uint64_t>(idle_limit_ms, 0x7fffffff));
    const int client_send_timeout = client.send_timeout();
    client.set_send_timeout(limit);
    server.set_send_timeout(limit);
    // Reads follow a wait that found data or the end of the stream, so they never block.
    const int client_receive_timeout = client.receive_timeout();
    client.set_receive_timeout(0);
    server.set_receive_timeout(0);

    Stopwatch idle;
    bool copied = false;
    bool open = forward_read_ahead(client_reader, client, server, traffic.upload, copied);
    if (copied) idle.start();
    while (open && !owner.stop_requested()) {
        const std::uint64_t idle_ms = idle.elapsed_ms();
        if (idle_ms >= idle_limit_ms) break;
        bool client_ready = false;
        bool server_ready = false;
        if (!wait_for_either(client, server, static_cast<int>(idle_limit_ms - idle_ms), client_ready,
                             server_ready))
            break;
        // The wait ran out with nothing to read; the test at the top of the loop then decides
        // whether the idle limit is reached.
        if (!client_ready && !server_ready) continue;
        // Each ready side gets one chunk per round, so a busy direction cannot starve the other.
        // Once one direction ends, the other is not read any more.
        if (client_ready) open = tunnel_copy_step(client, traffic.upload, server);
        if (open && server_ready) open = tunnel_copy_step(server, traffic.download, client);
        idle.start();
    }

    // The client connection belongs to the caller and gets its own time-outs back; the server
    // socket was made for this tunnel and keeps the changed ones.
    client.set_receive_timeout(client_receive_timeout);
    client.set_send_timeout(client_send_timeout);
    return traffic;
}

void RequestHandler::tunnel() {
    // Once raw bytes have passed, the connection can no longer be read as a sequence of HTTP
    // requests.
    client_keep_alive_ = false;
    auto socket = std::make_unique<SocketStream>();
    // Seconds become milliseconds: 30 gives 30000, while zero or a negative setting gives -1.
    const int connect_timeout = server_timeout() > 0 ? server_timeout() * 1000 : -1;
    // The handler holds a bare pointer to a socket owned here, so both ways out of this function
    // clear it before the socket is destroyed.
    set_tunnel_socket(socket.get());
    // A client that leaves, or a stop, ends the wait for the connection.
    socket->set_hangup_watch(client_.descriptor());
    const bool connected = socket->connect(tx_->target, connect_timeout);
    socket->set_hangup_watch(-1);
    if (!connected) {
        set_tunnel_socket(nullptr);
        send_error_page(500, "");
        set_state(HandlerState::done);
        return;
    }
    log_proxy().log(kLogInfo, "Tunneling to " + tx_->target.to_string() + ", user: " + user_);
    Stopwatch total;
    // Must go out before the relay starts, because the client expects this answer ahead of the
    // server's first bytes.
    send_connect_established();

    // A setting of 60 seconds gives 60050 ms. The cast comes before the multiplication, so that it
    // is done in 64 bits.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(objects_.values.tunnel_timeout) * 1000 + kTunnelIdleGraceMs;
    const TunnelTraffic traffic = relay_tunnel(client_reader_, client_, *socket, limit, *this);

    // Recorded once the relay is over, whichever way it ended, with the totals of both directions.
    traffic_sink().record(tx_->target.host, user_, "", static_cast<double>(traffic.download),
                          static_cast<double>(traffic.upload));
    if (log_proxy().level() <= kLogDebug) {
        char line[160];
        std::snprintf(line, sizeof line, ", download: %llu, upload: %llu, time: %0.1f sec",
                      static_cast<unsigned long long>(traffic.download),
                      static_cast<unsigned long long>(traffic.upload),
                      static_cast<double>(total.elapsed_ms()) * 0.001);
        log_proxy().log(kLogDebug, "Tunnel to " + tx_->target.to_string() + " closed. User: " + user_ + line);
    }
    set_tunnel_socket(nullptr);
    set_state(HandlerState::done);
}

}  // namespace kelp
