// Base of the HTTP body readers: a pass-through reader that can also fail on its own,
// when a body ends before its framing says it is complete or breaks that framing.
#pragma once

#include <memory>
#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

// The readers' own error codes, beside those of the streams below them.
inline constexpr int kErrorBodyEndedEarly = 65530;
inline constexpr int kErrorMalformedChunk = 65531;

class BodyReader : public PassThroughStream {
public:
    // Borrows the inner stream.
    explicit BodyReader(Stream& inner) : PassThroughStream(inner) {}
    // Owns the inner stream.
    explicit BodyReader(std::unique_ptr<Stream> inner) : PassThroughStream(std::move(inner)) {}

    // A body reader counts what it hands out, so it cannot step back.
    bool unget() override { return false; }
    // The reader's own error when it has one, else the inner stream's.
    int last_error() const override;
    // "Message body ended early", "Malformed chunked body", else the inner stream's text.
    std::string error_text(int code) const override;

protected:
    // Keeps the first failure, unless the inner stream reports an error of its own.
    void fail(int code);

    int error_ = 0;
};

}  // namespace kelp
