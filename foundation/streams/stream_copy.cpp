/*
 * Moves bytes through a fixed-size buffer, from one stream to another or into a string, and takes
 * a read of zero bytes as the end, where last_error decides between success and failure.
 */
#include "foundation/streams/stream_copy.h"

#include <algorithm>
#include <memory>

namespace kelp {

namespace {

// Bodies are copied in large pieces so that sockets move many bytes per call.
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kReadAllChunk = 4096;

}  // namespace

bool copy_stream(Stream& source, Stream& target, std::uint64_t n) {
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    char* chunk = buffer.get();
    while (n > 0) {
        std::size_t got = source.read(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
        if (got == 0) return source.last_error() == 0;
        for (std::size_t done = 0; done < got;) {
            // A write may take fewer bytes than offered, so the remainder is offered again from
            // done.
            std::size_t written = target.write(chunk + done, got - done);
            if (written == 0) return false;
            done += std::min(written, got - done);
        }
        n -= got;
    }
    return true;
}

bool read_all(Stream& stream, std::string& out) {
    out.clear();
    if (stream.last_error() != 0) return false;
    char chunk[kReadAllChunk];
    for (;;) {
        std::size_t got = std::min(stream.read(chunk, kReadAllChunk), kReadAllChunk);
        // Bytes that arrive together with an error are still kept, so out can hold partial data
        // when the answer is false.
        out.append(chunk, got);
        if (got == 0 || stream.last_error() != 0) break;
    }
    return stream.last_error() == 0;
}

}  // namespace kelp
