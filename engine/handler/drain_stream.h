// Reading a stream to its end without keeping what it gives.
#pragma once

#include "foundation/streams/stream.h"

namespace kelp {

// Reads in chunks of 1024 bytes until a read gives 0; true when the stream then reports
// no error.
bool drain_stream(Stream& stream);

}  // namespace kelp
