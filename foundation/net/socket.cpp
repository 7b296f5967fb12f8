/*
 * Opens, connects, waits on and closes a TCP descriptor, with the outcome kept in error_.
 * connect() gets its descriptor from ensure_created(), which goes through create() and attach()
 * when none is held. Waits end up in poll_one(), which handles signals, the time limit and the
 * watched descriptor. After construction, descriptor_lock_ covers changes to the handle and
 * shutdown(), which another thread may call.
 */
#include "foundation/net/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "foundation/platform/error_text.h"

namespace kelp {

namespace {

// A write to a connection that the peer closed must fail with EPIPE, not end the
// process. Child processes start with every signal at its default again.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// poll on one descriptor for up to ms (negative: no limit), resumed after signals. With a
// watch descriptor, its hang-up ends the wait at once: -1 with errno kErrorClientClosed.
int poll_one(int descriptor, short events, int ms, int watch = -1) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        int wait = -1;
        if (ms >= 0) {
            // The time left is worked out anew on each round, so signals cannot stretch the wait:
            // interrupted after 300 ms of 1000, poll resumes with about 700.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd entries[2] = {{descriptor, events, 0}, {watch, POLLRDHUP, 0}};
        int ready = ::poll(entries, watch >= 0 ? 2 : 1, wait);
        // The watch is checked first, so its hang-up wins even when the main descriptor is ready
        // too. POLLRDHUP already fires when the peer closes just its sending side.
        if (ready > 0 && watch >= 0 && (entries[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
            errno = kErrorClientClosed;
            return -1;
        }
        if (ready > 0 && (entries[0].revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        if (ready >= 0) return ready;
        if (errno != EINTR) return -1;
    }
}

int wait_for(int descriptor, short events, int ms, int watch) {
    if (ms == -1 && watch < 0) return 0;
    int ready = poll_one(descriptor, events, ms, watch);
    if (ready == 0) {
        errno = kErrorTimedOut;
        return -1;
    }
    return ready;
}

}  // namespace

std::string socket_error_text(int code) { return win32_error_text(code); }

Socket::Socket() { ignore_broken_pipes(); }

Socket::Socket(int descriptor) : HandleStream(OsHandle(descriptor)) {
    ignore_broken_pipes();
    // Inside this constructor the virtual call reaches Socket::on_attached, not an override; a
    // derived class has to do its own set-up in its constructor, as SocketStream does.
    if (descriptor >= 0) on_attached(descriptor);
}

Socket::~Socket() {
    std::lock_guard<std::mutex> hold(descriptor_lock_);
    close_handle();
}

bool Socket::check(int result) {
    error_ = result == -1 ? errno : 0;
    return result != -1;
}

void Socket::close() {
    std::lock_guard<std::mutex> hold(descriptor_lock_);
    error_ = 0;
    if (handle_.is_valid()) close_handle();
    error_ = 0;
}

bool Socket::attach(int descriptor) {
    const int reason = errno;  // of the call that made the descriptor, when it failed
    // close() takes descriptor_lock_ itself, and a std::mutex must not be locked twice by one
    // thread, so the lock is taken after it returns.
    close();
    {
        std::lock_guard<std::mutex> hold(descriptor_lock_);
        handle_ = OsHandle(descriptor);
    }
    if (descriptor == -1) {
        error_ = reason;
        return false;
    }
    error_ = 0;
    on_attached(descriptor);
    return true;
}

bool Socket::create() { return attach(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }

bool Socket::ensure_created() {
    error_ = 0;
    return handle_.is_valid() || create();
}

bool Socket::connect(const HostPort& address, int timeout_ms) {
    if (!ensure_created()) return false;
    sockaddr_in target{};
    if (address.to_sockaddr(target) != 0) {
        error_ = errno;
        return false;
    }
    const int fd = handle_.fd;
    int result = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode makes connect return at once, so that poll_one can apply the time limit
    // and the watch.
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        result = errno;
    } else {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            result = errno;
            // A connect interrupted by a signal goes on in the background, so EINTR waits for the
            // outcome just like EINPROGRESS.
            if (result == EINPROGRESS || result == EINTR) {
                int ready = poll_one(fd, POLLOUT, timeout_ms, hangup_watch_);
                if (ready == 0) {
                    result = kErrorTimedOut;
                } else if (ready < 0) {
                    result = errno;
                } else {
                    socklen_t length = sizeof result;
                    // Writable means finished, not connected: SO_ERROR holds the outcome, 0 for
                    // success.
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
                }
            }
        }
        if (result == 0 && ::fcntl(fd, F_SETFL, flags) == -1) result = errno;
    }
    if (result != 0) {
        // close() clears error_, so the reason is stored after it.
        close();
        error_ = result;
        return false;
    }
    error_ = 0;
    return true;
}

bool Socket::is_readable() {
    int ready = poll_one(handle_.fd, POLLIN, 0);
    if (ready > 0) {
        error_ = 0;
        return true;
    }
    error_ = ready == 0 ? kErrorTimedOut : errno;
    return false;
}

void Socket::shutdown() {
    std::lock_guard<std::mutex> hold(descriptor_lock_);
    // The handle stays valid: the descriptor number remains taken until the owner closes it.
    if (handle_.is_valid()) ::shutdown(handle_.fd, SHUT_RDWR);
}

HostPort Socket::peer_address() const { return peer_address_of(handle_.fd); }

void Socket::on_attached(int) {}

int wait_readable(int descriptor, int ms, int watch) { return wait_for(descriptor, POLLIN, ms, watch); }

int wait_writable(int descriptor, int ms, int watch) { return wait_for(descriptor, POLLOUT, ms, watch); }

}  // namespace kelp
