#include "foundation/http/length_limited_reader.h"

#include <algorithm>

namespace kelp {

std::size_t LengthLimitedReader::read(void* buffer, std::size_t n) {
    if (remaining_ == 0 || ended_ || n == 0 || !inner_) return 0;
    const bool limited = remaining_ > 0;
    // With 10 bytes left and room for 4096 only 10 are requested, so bytes after the body stay in
    // the inner stream. The comparison is made in 64 bits so that a large remainder is not cut.
    if (limited) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(remaining_)));
    const std::size_t count = std::min(inner_->read(buffer, n), n);
    if (count == 0) {
        ended_ = true;
        if (limited) fail(kErrorBodyEndedEarly);
        return 0;
    }
    if (limited) remaining_ -= static_cast<std::int64_t>(count);
    return count;
}

bool LengthLimitedReader::readable_now() {
    return remaining_ == 0 || ended_ || (inner_ && inner_->readable_now());
}

}  // namespace kelp
