// TCP sockets as streams: the Socket base shared by connections and the listening socket.
#pragma once

#include <mutex>
#include <string>

#include "foundation/files/handle_stream.h"
#include "foundation/net/host_port.h"

namespace kelp {

// "Unknown host" for 65520, else the text of the error code.
std::string socket_error_text(int code);

// A HandleStream on an IPv4 TCP socket descriptor. Its error code holds the errno of the
// last failure, 10060 for a wait that ran out of time and 65520 for a name that did not
// resolve. One thread owns the socket; another thread may only `shutdown` it.
class Socket : public HandleStream {
public:
    Socket();
    // Holds the descriptor (closed with the socket).
    explicit Socket(int descriptor);
    ~Socket() override;

    // A result of -1 keeps errno and answers false; any other result clears the error.
    bool check(int result);
    // Clears the error and closes the descriptor when one is held.
    void close() override;
    // Closes, then holds the descriptor; `check` of it.
    bool attach(int descriptor);
    // Attaches a new IPv4 TCP socket.
    bool create();
    // Clears the error, then creates a socket unless one is held.
    bool ensure_created();
    // Connects to the address, waiting at most `timeout_ms` (-1: as long as the system
    // does). A failed connect closes the socket and keeps the error: 65520 when the host
    // does not resolve, 10060 when the time ran out.
    virtual bool connect(const HostPort& address, int timeout_ms);
    // Whether data or the end of the stream is waiting; false with error 10060 otherwise.
    bool is_readable();
    // Ends both directions, so that a thread blocked in accept, recv or send on this socket
    // returns. Safe from another thread; the owner still closes the socket.
    void shutdown();
    // The connected peer; port 0 and an empty host when there is none.
    HostPort peer_address() const;
    // A descriptor (-1: none) whose hang-up ends every wait of this socket at once, with
    // error kErrorClientClosed: an upstream connection watches the client it serves, so
    // that a client that leaves, or a stop that shuts the client down, ends the wait.
    void set_hangup_watch(int descriptor) { hangup_watch_ = descriptor; }
    int hangup_watch() const { return hangup_watch_; }

    int descriptor() const { return handle_.fd; }
    bool is_open() const { return handle_.is_valid(); }

protected:
    // Called with each descriptor the socket takes on.
    virtual void on_attached(int descriptor);

private:
    // Held while the descriptor changes and while another thread shuts it down, so that
    // a shutdown never reaches a descriptor number that was closed and reused.
    std::mutex descriptor_lock_;
    int hangup_watch_ = -1;
};

// Waits until the descriptor is readable, or writable, for at most `ms` milliseconds.
// -1 means no wait at all and answers 0 at once (the caller then blocks in recv or
// send), unless a watch descriptor is given: then -1 waits without limit. Otherwise the
// number of ready descriptors, or -1 with errno set: 10060 when nothing was ready in time,
// kErrorClientClosed when the watch descriptor hung up.
int wait_readable(int descriptor, int ms, int watch = -1);
int wait_writable(int descriptor, int ms, int watch = -1);

}  // namespace kelp
