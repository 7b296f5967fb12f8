// Decompressing reader over another stream: raw deflate data, or zlib and gzip data
// told apart by their headers.
#pragma once

#include <memory>

#include "foundation/streams/stream.h"

namespace kelp {

// Nothing is set up until the first read. A read hands on what it has decoded once
// the inner stream has no more bytes ready, rather than wait to fill the buffer. The
// error is 0, a zlib code (negative) or the inner stream's code. A body cut short ends with the bytes decoded so far and
// then a read of 0 with the zlib buffer error; a corrupt body gives the zlib error
// and the inner stream is read to its end, so the connection under it stays usable.
// An inner stream that gives no byte at all is an empty body.
class InflateReader : public PassThroughStream {
public:
    static constexpr std::size_t kInputSize = 4096;

    // Owns the inner stream. raw: data without a header (the content coding "deflate").
    InflateReader(std::unique_ptr<Stream> inner, bool raw);
    // Borrows the inner stream.
    InflateReader(Stream& inner, bool raw);
    ~InflateReader() override;

    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t write(const void* data, std::size_t n) override;
    std::int64_t size() override { return 0; }
    bool unget() override { return false; }
    bool flush() override { return true; }
    void close() override {}
    // Input taken but not yet decoded, the end of the data, or bytes ready below.
    bool readable_now() override;
    int last_error() const override;
    // "Zlib: " + zlib's message (or "inflate error") for a zlib code, else the inner
    // stream's text of the code.
    std::string error_text(int code) const override;

private:
    struct State;
    void discard_rest();

    std::unique_ptr<State> state_;
};

}  // namespace kelp
