// A reader that hands out bytes it holds before those of its inner stream: bytes a
// head reader took from a connection but that belong to what follows.
#pragma once

#include <memory>
#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

class ReplayReader : public PassThroughStream {
public:
    // Borrows the inner stream.
    ReplayReader(std::string held, Stream& inner) : PassThroughStream(inner), held_(std::move(held)) {}
    // Owns the inner stream.
    ReplayReader(std::string held, std::unique_ptr<Stream> inner)
        : PassThroughStream(std::move(inner)), held_(std::move(held)) {}

    std::size_t read(void* buffer, std::size_t n) override;
    bool unget() override { return false; }
    bool readable_now() override;

private:
    std::string held_;
    std::size_t position_ = 0;
};

}  // namespace kelp
