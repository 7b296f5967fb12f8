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
    // limits with kErrorMalformedChunk.
    std::size_t read(void* buffer, std::size_t n) override;

    bool done() const { return done_; }

private:
    bool next_chunk();
    void read_trailer();
    void stop(int code);

    std::uint64_t remaining_ = 0;
    bool done_ = false;
};

}  // namespace kelp
