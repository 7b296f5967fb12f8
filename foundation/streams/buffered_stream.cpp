#include "foundation/streams/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace kelp {

namespace {

std::size_t clamp_capacity(std::size_t capacity) {
    return std::clamp(capacity, BufferedStream::kMinimumCapacity, BufferedStream::kMaximumCapacity);
}

}  // namespace

BufferedStream::BufferedStream(Stream& inner, std::size_t capacity)
    : PassThroughStream(inner),
      capacity_(clamp_capacity(capacity)),
      buffer_(new char[capacity_]) {}

BufferedStream::BufferedStream(std::unique_ptr<Stream> inner, std::size_t capacity)
    : PassThroughStream(std::move(inner)),
      capacity_(clamp_capacity(capacity)),
      buffer_(new char[capacity_]) {}

BufferedStream::~BufferedStream() { BufferedStream::flush(); }

// Writes the bytes before the position to the inner stream. On a failed write the
// unwritten bytes move to the front of the buffer, to be tried again later.
bool BufferedStream::write_out() {
    std::size_t done = 0;
    while (done < position_) {
        std::size_t n = inner_ ? inner_->write(buffer_.get() + done, position_ - done) : 0;
        if (n == 0) {
            std::memmove(buffer_.get(), buffer_.get() + done, position_ - done);
            position_ -= done;
            return false;
        }
        done += std::min(n, position_ - done);
    }
    position_ = 0;
    return true;
}

bool BufferedStream::fill() {
    position_ = 0;
    limit_ = inner_ ? std::min(inner_->read(buffer_.get(), capacity_), capacity_) : 0;
    return !inner_ || inner_->last_error() == 0;
}

// Brings the inner stream to the logical position: unread read-ahead is given back,
// buffered output written. With force, output that cannot be written is skipped over.
bool BufferedStream::sync(bool force) {
    if (mode_ == Mode::reading) {
        if (position_ < limit_ && inner_)
            inner_->seek(-static_cast<std::int64_t>(limit_ - position_), 1);
        position_ = limit_ = 0;
        return true;
    }
    if (write_out()) return true;
    if (!force) return false;
    if (inner_) inner_->seek(static_cast<std::int64_t>(position_), 1);
    position_ = 0;
    return true;
}

bool BufferedStream::enter_reading() {
    if (mode_ == Mode::reading) return true;
    if (!sync(false)) return false;
    mode_ = Mode::reading;
    position_ = limit_ = 0;
    return true;
}

void BufferedStream::enter_writing() {
    if (mode_ == Mode::writing) return;
    sync(false);
    mode_ = Mode::writing;
    position_ = 0;
    limit_ = capacity_;
}

std::size_t BufferedStream::read(void* buffer, std::size_t n) {
    if (!enter_reading()) return 0;
    char* out = static_cast<char*>(buffer);
    std::size_t copied = 0;
    while (copied < n) {
        if (position_ == limit_) {
            // What has arrived is handed out at once rather than waiting for more, so a
            // stream that trickles (a push response, a long poll) is not held back.
            if (copied > 0) break;
            if (n >= capacity_ && inner_) {
                // A read as large as the buffer goes straight to the inner stream.
                position_ = limit_ = 0;
                return inner_->read(out, n);
            }
            fill();
            if (limit_ == 0) break;
        }
        std::size_t take = std::min(n - copied, limit_ - position_);
        std::memcpy(out + copied, buffer_.get() + position_, take);
        position_ += take;
        copied += take;
    }
    return copied;
}

std::size_t BufferedStream::write(const void* data, std::size_t n) {
    enter_writing();
    const char* in = static_cast<const char*>(data);
    std::size_t accepted = 0;
    bool direct = true;
    while (accepted < n) {
        if (direct && position_ == 0 && n - accepted >= capacity_ && inner_) {
            // With nothing buffered, a write as large as the buffer goes straight on;
            // when the inner stream takes nothing, what fits is kept in the buffer.
            std::size_t written = inner_->write(in + accepted, n - accepted);
            if (written > 0) {
                accepted += written;
                continue;
            }
            direct = false;
        }
        if (position_ == capacity_) {
            write_out();
            if (position_ == capacity_) break;
            continue;  // an emptied buffer may let the rest go straight on
        }
        std::size_t take = std::min(n - accepted, capacity_ - position_);
        std::memcpy(buffer_.get() + position_, in + accepted, take);
        position_ += take;
        accepted += take;
    }
    return accepted;
}

std::int64_t BufferedStream::seek(std::int64_t offset, int whence) {
    sync(true);
    return inner_ ? inner_->seek(offset, whence) : 0;
}

bool BufferedStream::unget() {
    if (mode_ != Mode::reading || position_ == 0) return false;
    --position_;
    return true;
}

bool BufferedStream::flush() {
    if (mode_ == Mode::writing) {
        bool written = write_out();
        bool flushed = inner_ ? inner_->flush() : true;
        return written && flushed;
    }
    position_ = limit_ = 0;
    return true;
}

std::size_t BufferedStream::take_read_ahead(std::string& out) {
    if (mode_ != Mode::reading) return 0;
    const std::size_t taken = limit_ - position_;
    out.append(buffer_.get() + position_, taken);
    position_ = limit_ = 0;
    return taken;
}

void BufferedStream::close() {
    flush();
    if (inner_) inner_->close();
}

bool BufferedStream::read_line(std::string& out) {
    out.clear();
    if (!enter_reading()) return false;
    for (;;) {
        if (position_ == limit_) {
            fill();
            if (limit_ == 0) return !out.empty();
        }
        const char* start = buffer_.get() + position_;
        const char* end = buffer_.get() + limit_;
        const char* stop = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        out.append(start, stop);
        if (stop == end) {
            position_ = limit_;
            continue;
        }
        position_ = static_cast<std::size_t>(stop - buffer_.get()) + 1;
        if (*stop == '\n') return true;
        // After CR one LF belongs to the same terminator, also across a refill.
        if (position_ == limit_) {
            fill();
            if (limit_ == 0) return true;
        }
        if (buffer_[position_] == '\n') ++position_;
        return true;
    }
}

}  // namespace kelp
