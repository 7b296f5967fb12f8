#include "foundation/net/socket_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace kelp {

namespace {

// Small writes followed by a read would otherwise wait for the peer's delayed
// acknowledgement; the bytes on the wire stay the same.
void send_at_once(int descriptor) {
    int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

SocketStream::SocketStream(int descriptor) : Socket(descriptor) {
    if (descriptor >= 0) send_at_once(descriptor);
}

void SocketStream::on_attached(int descriptor) { send_at_once(descriptor); }

bool SocketStream::connect(const HostPort& address, int timeout_ms) {
    if (!Socket::connect(address, timeout_ms == -1 ? send_timeout_ : timeout_ms)) return false;
    send_at_once(descriptor());
    return true;
}

std::size_t SocketStream::read(void* buffer, std::size_t n) {
    if (!check_handle()) return 0;
    if (n > SSIZE_MAX) n = SSIZE_MAX;
    // With a time-out, data that is already waiting is taken without a wait first; the
    // wait comes only when nothing is there. Without one the receive blocks.
    const int flags = receive_timeout_ == -1 && hangup_watch() < 0 ? 0 : MSG_DONTWAIT;
    for (;;) {
        const ssize_t got = ::recv(descriptor(), buffer, n, flags);
        if (got >= 0) {
            error_ = 0;
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            return 0;
        }
        if (wait_readable(descriptor(), receive_timeout_, hangup_watch()) < 0) {
            error_ = errno;
            return 0;
        }
    }
}

std::size_t SocketStream::write(const void* data, std::size_t n) {
    if (!check_handle()) return 0;
    error_ = 0;
    const char* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    // With a time-out each send takes only what fits at once, so that a peer that stops
    // reading holds the writer for one time-out at most, not forever.
    const int flags = MSG_NOSIGNAL | (send_timeout_ == -1 && hangup_watch() < 0 ? 0 : MSG_DONTWAIT);
    // The wait for room comes only when a send finds none.
    while (sent < n) {
        const std::size_t chunk = n - sent > SSIZE_MAX ? SSIZE_MAX : n - sent;
        const ssize_t put = ::send(descriptor(), bytes + sent, chunk, flags);
        if (put >= 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error_ = errno;
            break;
        }
        if (wait_writable(descriptor(), send_timeout_, hangup_watch()) < 0) {
            error_ = errno;
            break;
        }
    }
    return sent;
}

}  // namespace kelp
