// The content layer of body readers: inflating the content codings gzip, x-gzip and
// deflate.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/streams/stream.h"

namespace kelp {

// True for "gzip", "x-gzip" and "deflate", compared as a whole and ignoring case; a
// list such as "gzip, deflate" is not decoded.
bool is_decoded_coding(std::string_view content_encoding);

// An inflating reader over the body for a decoded coding, else the body itself.
// "gzip" and "x-gzip" are inflated with their header detected; "deflate" as zlib
// data when the body starts with a zlib header, else as raw deflate data (servers
// send both).
std::unique_ptr<Stream> decode_content(std::unique_ptr<Stream> body,
                                       std::string_view content_encoding);

}  // namespace kelp
