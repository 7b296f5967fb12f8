// Copying between streams and reading a stream whole.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

// Copies n bytes in chunks of at most 4096 bytes. The end of the source before n bytes
// is no failure unless the source reports an error; a failed write is.
bool copy_stream(Stream& source, Stream& target, std::uint64_t n);

// Replaces out with everything the stream gives; true when no error is set at the end.
bool read_all(Stream& stream, std::string& out);

}  // namespace kelp
