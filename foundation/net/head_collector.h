// The input side of a client connection that waits for its next request outside a worker:
// while it waits, the bytes that arrive are collected without blocking until they hold a
// whole request head; a reader then takes those bytes first and the socket's after them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/net/socket_stream.h"
#include "foundation/streams/stream.h"

namespace kelp {

class HeadCollector : public Stream {
public:
    // What the bytes collected so far allow.
    enum class Progress {
        waiting,   // no whole head yet: wait for more
        complete,  // a whole head, or more bytes than any head may have: a reader's turn
        ended,     // the peer ended the connection or it failed: a reader's turn, to see it
    };

    // Borrows the socket, which readers read from once the collected bytes are taken.
    explicit HeadCollector(SocketStream& socket);

    // The collected bytes first, then the socket's.
    std::size_t read(void* buffer, std::size_t n) override;
    int last_error() const override;
    std::string error_text(int code) const override;

    // Puts bytes in front of those collected (a buffer's read-ahead that no read took).
    void put_back(std::string_view bytes);
    // Takes what waits on the socket without blocking, until the bytes hold a whole head.
    Progress collect();
    // What the collected bytes allow without reading.
    Progress progress() const;
    // Whether at least one byte of the next request has arrived.
    bool has_input() const { return !bytes_.empty(); }
    // The socket ended while bytes were collected: readers see it after the bytes.
    bool ended() const { return ended_; }

private:
    SocketStream& socket_;
    std::string bytes_;
    // Bytes of bytes_ already handed to readers.
    std::size_t taken_ = 0;
    bool ended_ = false;
    // The last read was served from the collected bytes: no error of the socket's counts.
    bool from_bytes_ = false;
};

// Whether data begins with a whole request head: its first line (after empty lines) and
// the header lines up to an empty line, or a first line without a version (HTTP/0.9, which
// has no headers).
bool holds_whole_head(std::string_view data);

}  // namespace kelp
