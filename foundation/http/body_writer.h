// Writers of HTTP bodies over a borrowed connection stream. A body is complete only
// once finish (or close) has been called: a writer deleted before that was
// abandoned, and a chunked one then leaves its body without the last chunk, so that
// the peer sees a cut body rather than a whole one.
#pragma once

#include "foundation/streams/stream.h"

namespace kelp {

// The plain body: bytes pass through unchanged.
class BodyWriter : public PassThroughStream {
public:
    explicit BodyWriter(Stream& connection) : PassThroughStream(connection) {}

    // Ends the body and flushes the connection, which stays open; true when every
    // write of the body succeeded.
    virtual bool finish();
    // The same as finish: closing a body writer ends the body, not the connection.
    void close() override { finish(); }
};

}  // namespace kelp
