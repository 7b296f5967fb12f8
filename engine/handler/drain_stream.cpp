/*
 * Discards what is left of a stream and tells a plain end from an error.
 */
#include "engine/handler/drain_stream.h"

namespace kelp {

bool drain_stream(Stream& stream) {
    char chunk[1024];
    while (stream.read(chunk, sizeof chunk) != 0) {
    }
    return stream.last_error() == 0;
}

}  // namespace kelp
