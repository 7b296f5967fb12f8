/*
 * Reads, writes and seeks over a string in memory, with one position shared by reading and
 * writing. The position never falls below 0 but may lie past the end of the text, where reads give
 * 0.
 */
#include "foundation/streams/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kelp {

std::size_t MemoryStream::read(void* buffer, std::size_t n) {
    auto length = static_cast<std::int64_t>(text_.size());
    // This test comes before the subtraction below, which would otherwise go negative and turn
    // into a huge unsigned count.
    if (position_ >= length) return 0;
    std::size_t count = std::min(n, static_cast<std::size_t>(length - position_));
    std::memcpy(buffer, text_.data() + position_, count);
    position_ += static_cast<std::int64_t>(count);
    return count;
}

std::size_t MemoryStream::write(const void* data, std::size_t n) {
    if (n == 0) return 0;
    auto start = static_cast<std::size_t>(position_);
    try {
        // With 3 bytes of text and position 5, writing 2 bytes resizes to 7. A failed resize
        // leaves text and position unchanged.
        if (start + n > text_.size()) text_.resize(start + n, '\0');
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    std::memcpy(text_.data() + start, data, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

std::int64_t MemoryStream::seek(std::int64_t offset, int whence) {
    switch (whence) {
        case 0: position_ = offset; break;
        case 1: position_ += offset; break;
        case 2: position_ = static_cast<std::int64_t>(text_.size()) + offset; break;
        // An unknown whence leaves the position alone.
        default: break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}

std::int64_t MemoryStream::size() { return static_cast<std::int64_t>(text_.size()); }

void MemoryStream::close() {
    position_ = 0;
    text_.clear();
}

bool MemoryStream::readable_now() {
    return position_ >= 0 && static_cast<std::uint64_t>(position_) < text_.size();
}

}  // namespace kelp
