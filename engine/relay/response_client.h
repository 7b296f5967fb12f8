// The client end of a transaction as the relay of a response sees it: where the body is
// written, how a head is sent, and whether the connection carries a further request.
#pragma once

#include "foundation/http/http_response.h"
#include "foundation/streams/stream.h"

namespace kelp {

class ResponseClient {
public:
    virtual ~ResponseClient() = default;

    // The buffered writer of the client connection.
    virtual Stream& writer() = 0;
    // Writes a response head to the client and flushes it; logs its own failure.
    virtual bool send_head(const HttpResponse& response) = 0;
    // Whether another request may follow on the connection.
    virtual bool keep_alive() const = 0;
    virtual void set_keep_alive(bool keep) = 0;
    // While a body is relayed: the body writer, which is to be flushed (down to the
    // connection) whenever the relay is about to wait for more of the body from the
    // server. Null once the body is done.
    virtual void flush_while_waiting(Stream* body_writer) { (void)body_writer; }
    // The body failed where the client cannot see it (its end is the end of the
    // connection): the connection is to end with a reset rather than in order.
    virtual void reset_connection() {}
};

}  // namespace kelp
