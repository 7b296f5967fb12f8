// Arbitrary bytes as a chunked body: decoding ends, gives the same data and error
// whether the bytes come one at a time or at once, never gives more data than came
// in, and a body decoded without error comes back the same through the chunked
// writer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/chunked_reader.h"
#include "foundation/http/chunked_writer.h"
#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"
#include "fuzz/http_head_support.h"
#include "tests/support/trickle_stream.h"

using namespace kelp;

namespace {

constexpr const char* kTarget = "chunked_decoder";

struct Decoded {
    std::string data;
    int error = 0;
};

Decoded decode(Stream& wire, std::size_t capacity) {
    BufferedStream connection(wire, capacity);
    ChunkedReader reader(connection);
    Decoded out;
    char chunk[300];
    while (std::size_t n = reader.read(chunk, sizeof chunk)) out.data.append(chunk, n);
    out.error = reader.last_error();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    MemoryStream whole{std::string(input)};
    const Decoded first = decode(whole, BufferedStream::kDefaultCapacity);
    test::TrickleStream trickled{std::string(input)};
    const Decoded second = decode(trickled, BufferedStream::kMinimumCapacity);
    fuzz::check(first.data == second.data && first.error == second.error, kTarget,
                "result depends on how the bytes arrive", input);
    fuzz::check(first.data.size() <= input.size(), kTarget, "more data than input", input);
    if (first.error != 0) return 0;

    MemoryStream wire;
    ChunkedWriter writer(wire);
    for (std::size_t at = 0; at < first.data.size(); at += 100)
        writer.write(first.data.data() + at, std::min<std::size_t>(100, first.data.size() - at));
    fuzz::check(writer.finish(), kTarget, "writer failed", input);
    wire.seek(0, 0);
    const Decoded again = decode(wire, BufferedStream::kDefaultCapacity);
    fuzz::check(again.error == 0 && again.data == first.data, kTarget, "re-encoded body differs", input);
    return 0;
}
