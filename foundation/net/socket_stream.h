// A connected TCP socket as a stream, with receive and send time-outs.
#pragma once

#include <functional>

#include "foundation/net/socket.h"

namespace kelp {

class SocketStream : public Socket {
public:
    SocketStream() = default;
    // A stream on a connected descriptor (an accepted connection); closed with the stream.
    explicit SocketStream(int descriptor);

    // Waits up to the receive time-out, then receives once: the count received; 0 at the
    // end of the stream (error 0), on a time-out (error 10060) or on an error. Before it
    // waits for data that has not arrived it calls the wait hook, when there is one.
    std::size_t read(void* buffer, std::size_t n) override;
    // Sends all n bytes unless the connection fails or no progress is possible within the
    // send time-out: the count sent (fewer than n then, with the error kept).
    std::size_t write(const void* data, std::size_t n) override;

    // Connects, waiting at most the given time or, with -1, the send time-out.
    bool connect(const HostPort& address, int timeout_ms = -1) override;

    // Milliseconds; -1 waits without limit.
    void set_receive_timeout(int ms) { receive_timeout_ = ms; }
    void set_send_timeout(int ms) { send_timeout_ = ms; }
    int receive_timeout() const { return receive_timeout_; }
    int send_timeout() const { return send_timeout_; }
    // What a read does before it waits (a relay flushes what it has passed on); empty for
    // nothing. Set and called on the thread that reads.
    void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

protected:
    void on_attached(int descriptor) override;

private:
    int receive_timeout_ = -1;
    int send_timeout_ = -1;
    std::function<void()> wait_hook_;
};

}  // namespace kelp
