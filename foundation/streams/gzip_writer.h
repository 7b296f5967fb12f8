// Compressing writer in the gzip format, and compressing a file into a gzip file.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/streams/stream.h"

namespace kelp {

// Level 9, a 32 KiB window, memory level 8, the default strategy; set up at once.
// The error is 0, a zlib code (negative) or the inner stream's code. flush finishes
// the gzip stream: no data is accepted after it. The destructor finishes the stream
// too.
class GzipWriter : public PassThroughStream {
public:
    static constexpr std::size_t kOutputSize = 8192;

    // Owns the inner stream.
    explicit GzipWriter(std::unique_ptr<Stream> inner);
    // Borrows the inner stream.
    explicit GzipWriter(Stream& inner);
    ~GzipWriter() override;

    std::size_t read(void* buffer, std::size_t n) override;
    // Answers n when all of it was taken; after an error the count taken.
    std::size_t write(const void* data, std::size_t n) override;
    std::int64_t size() override { return 0; }
    bool unget() override { return false; }
    // Finishes the gzip stream, then flushes the inner stream; true when both succeed.
    bool flush() override;
    void close() override {}
    int last_error() const override;
    // "Zlib: " + zlib's message (or "deflate error") for a zlib code, else the inner
    // stream's text of the code.
    std::string error_text(int code) const override;

private:
    struct State;
    void initialise();
    bool write_out();
    bool finish();

    std::unique_ptr<State> state_;
};

// Compresses the source file into a gzip file at the target path. The data goes to
// a fresh file beside the target that replaces it only when everything succeeded,
// so a failure never leaves a damaged archive; true when the source was read to its
// end and the gzip file is complete.
bool gzip_file(std::string_view source_path, std::string_view target_path);

}  // namespace kelp
