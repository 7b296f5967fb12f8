// Reads a body of a known length, or up to the end of the inner stream.
#pragma once

#include <cstdint>

#include "foundation/http/body_reader.h"

namespace kelp {

class LengthLimitedReader : public BodyReader {
public:
    // remaining: the body's length; -1 reads until the inner stream ends.
    LengthLimitedReader(Stream& inner, std::int64_t remaining)
        : BodyReader(inner), remaining_(remaining) {}
    LengthLimitedReader(std::unique_ptr<Stream> inner, std::int64_t remaining)
        : BodyReader(std::move(inner)), remaining_(remaining) {}

    // At most the bytes left of the body. When the inner stream ends before the
    // length is reached the body ended early: 0 with kErrorBodyEndedEarly.
    std::size_t read(void* buffer, std::size_t n) override;
    // At the end of the body; else the inner stream has bytes ready.
    bool readable_now() override;

    std::int64_t remaining() const { return remaining_; }

private:
    std::int64_t remaining_;
    bool ended_ = false;
};

}  // namespace kelp
