/*
 * Implements the Stream operations straight on a descriptor, without a buffer. Operations that
 * need the descriptor first go through check_handle, then reset error_ or set it from errno, so
 * last_error describes the latest of them. readable_now stands apart and leaves error_ alone.
 * Ownership lies with the caller: the descriptor is closed only through close_handle.
 */
#include "foundation/files/handle_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "foundation/platform/error_text.h"

namespace kelp {

HandleStream::HandleStream(Standard which)
    : handle_(which == Standard::output ? STDOUT_FILENO : STDERR_FILENO) {}

bool HandleStream::check_handle() {
    // Returning early leaves an older error in place, so each caller has to reset it itself.
    if (handle_.is_valid()) return true;
    // A stream that failed to open keeps the reason.
    if (error_ == 0) error_ = EBADF;
    return false;
}

// Makes one successful system read, so fewer than n bytes is a normal result. For a nonzero n, 0
// means the end of the data when last_error is 0, and a failure otherwise.
std::size_t HandleStream::read(void* buffer, std::size_t n) {
    if (!check_handle()) return 0;
    error_ = 0;
    // The system call returns a signed count, so a larger request could not be reported back.
    if (n > SSIZE_MAX) n = SSIZE_MAX;
    for (;;) {
        const ssize_t got = ::read(handle_.fd, buffer, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error_ = errno;
            return 0;
        }
    }
}

bool HandleStream::readable_now() {
    if (!handle_.is_valid()) return false;
    pollfd ready{handle_.fd, POLLIN, 0};
    int result;
    do {
        result = ::poll(&ready, 1, 0);
    } while (result < 0 && errno == EINTR);
    // POLLHUP counts as readable because a closed pipe answers a read at once with the end of the
    // data.
    return result > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0;
}

// Goes on after partial writes: if 4 of 10 bytes are taken, the next call offers the remaining 6
// from offset 4. After a failure the count covers what was already written.
std::size_t HandleStream::write(const void* data, std::size_t n) {
    if (!check_handle()) return 0;
    error_ = 0;
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < n) {
        const std::size_t chunk = n - written > SSIZE_MAX ? SSIZE_MAX : n - written;
        const ssize_t put = ::write(handle_.fd, bytes + written, chunk);
        if (put < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
        // A write that makes no progress is turned into an error, as the loop could otherwise run
        // forever.
        if (put == 0) {
            error_ = EIO;
            break;
        }
        written += static_cast<std::size_t>(put);
    }
    return written;
}

std::int64_t HandleStream::seek(std::int64_t offset, int whence) {
    if (!check_handle()) return -1;
    int origin;
    switch (whence) {
        case 0: origin = SEEK_SET; break;
        case 1: origin = SEEK_CUR; break;
        case 2: origin = SEEK_END; break;
        default: error_ = EINVAL; return -1;
    }
    const off_t position = ::lseek(handle_.fd, static_cast<off_t>(offset), origin);
    if (position < 0) {
        error_ = errno;
        return -1;
    }
    error_ = 0;
    return static_cast<std::int64_t>(position);
}

std::int64_t HandleStream::size() {
    if (!check_handle()) return 0;
    struct stat info;
    if (::fstat(handle_.fd, &info) != 0) {
        error_ = errno;
        return 0;
    }
    error_ = 0;
    // Pipes, terminals and devices have no meaningful length and answer 0 without an error.
    return S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::string HandleStream::error_text(int code) const { return win32_error_text(code); }

bool HandleStream::set_error(int code) {
    error_ = code;
    return code == 0;
}

bool HandleStream::close_handle() {
    if (!handle_.is_valid()) return false;
    const int fd = handle_.fd;
    // The handle is forgotten before the close, so a second call cannot close a number the system
    // has since given to another file.
    handle_ = OsHandle();
    // On Linux the descriptor is gone even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = errno;
        return false;
    }
    return true;
}

}  // namespace kelp
