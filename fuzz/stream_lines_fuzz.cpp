// Line reading: the buffered reader, over an inner stream that hands out a few bytes
// per read, must find the same lines as the byte-wise reader over the whole text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/streams/buffered_stream.h"
#include "foundation/streams/memory_stream.h"

namespace {

class TrickleStream : public kelp::Stream {
public:
    TrickleStream(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
    std::size_t read(void* buffer, std::size_t n) override {
        std::size_t count = std::min({n, step_, text_.size() - position_});
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return count;
    }

private:
    std::string text_;
    std::size_t step_;
    std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::size_t capacity = 16 + data[0];
    std::size_t step = 1 + data[1] % 23;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    kelp::MemoryStream plain(text);
    kelp::BufferedStream buffered(std::make_unique<TrickleStream>(text, step), capacity);
    std::string expected, got;
    for (;;) {
        bool more = plain.read_line(expected);
        if (buffered.read_line(got) != more) std::abort();
        if (!more) break;
        if (got != expected) std::abort();
    }
    return 0;
}
