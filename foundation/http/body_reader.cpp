/*
 * Keeps a reader's own failure in error_, where 0 means none: fail records only the first, and
 * last_error reports it before asking the inner stream.
 */
#include "foundation/http/body_reader.h"

namespace kelp {

int BodyReader::last_error() const { return error_ != 0 ? error_ : PassThroughStream::last_error(); }

std::string BodyReader::error_text(int code) const {
    if (code == kErrorBodyEndedEarly) return "Message body ended early";
    if (code == kErrorMalformedChunk) return "Malformed chunked body";
    return PassThroughStream::error_text(code);
}

void BodyReader::fail(int code) {
    if (error_ == 0 && PassThroughStream::last_error() == 0) error_ = code;
}

}  // namespace kelp
