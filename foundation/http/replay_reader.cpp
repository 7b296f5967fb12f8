/*
 * Serves the held bytes first and turns to the inner stream once they are used up. A read that
 * reaches their end returns short instead of waiting for more.
 */
#include "foundation/http/replay_reader.h"

#include <algorithm>
#include <cstring>

namespace kelp {

std::size_t ReplayReader::read(void* buffer, std::size_t n) {
    if (position_ < held_.size()) {
        const std::size_t count = std::min(n, held_.size() - position_);
        std::memcpy(buffer, held_.data() + position_, count);
        position_ += count;
        return count;
    }
    return PassThroughStream::read(buffer, n);
}

bool ReplayReader::readable_now() { return position_ < held_.size() || PassThroughStream::readable_now(); }

}  // namespace kelp
