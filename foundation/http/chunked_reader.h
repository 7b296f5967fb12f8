// Decodes the chunked transfer coding: chunk-size lines in hex (extensions after ';'
// ignored), the data of each chunk, the last chunk of size 0 and its trailer, which
// is read and dropped.
#pragma once

#include <cstdint>

#include "foundation/http/body_reader.h"

namespace kelp {

class ChunkedReader : public BodyReader {
public:
    // At most 16 hex digits in a chunk size.
    static constexpr std::size_t kMaxSizeDigits = 16;

    using BodyReader::BodyReader;

    // Data bytes of the current chunk, at most one inner read per call; 0 at the end
    // of the body. A body cut before its last chunk ends with kErrorBodyEndedEarly, a
    // malformed size line, a chunk longer than its size or a trailer beyond the head
    // limits with kErrorMalformedChunk. The line end after a chunk's data is read with
    // the data when it has arrived, else at the next read, so that data is handed on
    // without waiting for what follows it.
    std::size_t read(void* buffer, std::size_t n) override;
    // At the end of the body; else the inner stream has bytes ready (between chunks those
    // are taken to be the next chunk's).
    bool readable_now() override;

    bool done() const { return done_; }

private:
    bool end_chunk_data();
    bool next_chunk();
    void read_trailer();
    void stop(int code);

    std::uint64_t remaining_ = 0;
    // The line end after the last chunk's data is still to be read.
    bool data_end_pending_ = false;
    bool done_ = false;
};

}  // namespace kelp
