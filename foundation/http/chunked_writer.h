// Encodes a body with the chunked transfer coding: written bytes are collected and
// sent as one chunk once 256 or more are waiting, so one large write becomes one
// large chunk.
#pragma once

#include <string>

#include "foundation/http/body_writer.h"

namespace kelp {

class ChunkedWriter : public BodyWriter {
public:
    static constexpr std::size_t kThreshold = 256;

    using BodyWriter::BodyWriter;

    // Answers n, or 0 once a write to the connection has failed.
    std::size_t write(const void* data, std::size_t n) override;
    // Sends the waiting bytes as a chunk; false once a write has failed. The
    // connection is not flushed.
    bool flush() override;
    // Sends the waiting bytes, the last chunk "0" and the empty trailer, then flushes
    // the connection. After a failed write nothing more is sent: the body stays cut.
    bool finish() override;

    bool failed() const { return failed_; }

private:
    void emit();

    std::string buffer_;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace kelp
