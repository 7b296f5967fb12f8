// A stream over a text that hands out at most a few bytes per read, so that readers
// above it meet a refill at every byte.
#pragma once

#include <algorithm>
#include <string>

#include "foundation/streams/memory_stream.h"

namespace kelp::test {

class TrickleStream : public MemoryStream {
public:
    explicit TrickleStream(std::string text, std::size_t step = 1)
        : MemoryStream(std::move(text)), step_(step) {}

    std::size_t read(void* buffer, std::size_t n) override {
        return MemoryStream::read(buffer, std::min(n, step_));
    }

private:
    std::size_t step_;
};

}  // namespace kelp::test
