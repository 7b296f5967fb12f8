/*
 * Opens a listening IPv4 socket and hands out the connections it accepts as bare descriptors.
 * listen() must succeed before accept() can give one, and the caller has to close what it
 * receives. Failures land in error_, through check() or straight from errno.
 */
#include "foundation/net/server_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace kelp {

bool ServerSocket::listen(const HostPort& address) {
    if (!ensure_created()) return false;
    sockaddr_in local{};
    if (address.to_sockaddr(local) != 0) {
        error_ = errno;
        return false;
    }
    int on = 1;
    // SO_REUSEADDR has to be set before bind, which can otherwise fail while old connections on
    // the port linger. The && chain stops at the first failure, so a later success cannot clear
    // its error.
    return check(::setsockopt(descriptor(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on)) &&
           check(::bind(descriptor(), reinterpret_cast<const sockaddr*>(&local), sizeof local)) &&
           check(::listen(descriptor(), kListenBacklog));
}

bool ServerSocket::accept(int& descriptor) {
    descriptor = -1;
    if (!check_handle()) return false;
    for (;;) {
        const int accepted = ::accept4(this->descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            error_ = 0;
            descriptor = accepted;
            return true;
        }
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
    }
}

int ServerSocket::local_port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!handle_.is_valid() ||
        ::getsockname(handle_.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

}  // namespace kelp
