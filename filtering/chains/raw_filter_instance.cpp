/*
 * Filters a body by pull: the first read starts the stage, and reads then take its output. The
 * buffered kind reads the head of the body at the start and lets transform judge or change it. It
 * then serves that buffer and, once it is used up, passes the input through.
 */
#include "filtering/chains/raw_filter_instance.h"

#include <algorithm>
#include <cstring>

namespace kelp {

namespace {

// The largest single read of the input while buffering.
constexpr std::size_t kBufferingRead = 4096;

}  // namespace

RawFilterInstance::~RawFilterInstance() = default;

void RawFilterInstance::block() {
    start_state_ = 2;
    FilterInstance::block();
    if (Stream* in = input()) in->close();
}

void RawFilterInstance::set_input(Stream* input) { set_inner(input, false); }

void RawFilterInstance::start() {
    if (start_state_ != 0) return;
    // Set before on_start, so a nested start does nothing and a block from within keeps its state
    // 2.
    start_state_ = 1;
    on_start();
}

std::size_t RawFilterInstance::read(void* buffer, std::size_t n) {
    if (start_state_ == 0) start();
    if (action() == ChainAction::blocked) return 0;
    return read_output(buffer, n);
}

std::size_t RawFilterInstance::read_output(void* buffer, std::size_t n) {
    Stream* in = input();
    return in ? in->read(buffer, n) : 0;
}

BufferedRawFilterInstance::BufferedRawFilterInstance(const Filter* filter, RequestContext* context,
                                                     std::size_t limit, Until until)
    : RawFilterInstance(filter, context), limit_(std::min(limit, max_limit)), until_(until) {}

void BufferedRawFilterInstance::block() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    complete_ = true;
    RawFilterInstance::block();
}

void BufferedRawFilterInstance::on_start() {
    position_ = 0;
    // Without an input the empty buffer counts as the whole body, and transform is not called.
    complete_ = true;
    Stream* in = input();
    if (!in) return;
    complete_ = false;
    std::size_t remaining = limit_;
    char chunk[kBufferingRead];
    // With a limit of 10000, full reads take 4096, 4096 and 1808 bytes; the loop then ends with
    // complete_ false, even if the body is exactly that long.
    while (remaining > 0 && !buffered_enough()) {
        // An empty buffer never stops here, so the first read may wait.
        if (until_ == Until::pause && !buffer_.empty() && !in->readable_now()) break;
        const std::size_t got = in->read(chunk, std::min(remaining, sizeof chunk));
        if (got == 0) {
            complete_ = true;
            break;
        }
        buffer_.append(chunk, got);
        remaining -= got;
    }
    transform();
}

std::size_t BufferedRawFilterInstance::read_output(void* buffer, std::size_t n) {
    if (start_state() == 1) {
        if (position_ < buffer_.size()) {
            const std::size_t count = std::min(n, buffer_.size() - position_);
            std::memcpy(buffer, buffer_.data() + position_, count);
            position_ += count;
            return count;
        }
        // The call that finds the buffer used up goes straight on to the input, since returning 0
        // would mean the end.
        buffer_.clear();
        buffer_.shrink_to_fit();
        set_start_state(2);
    }
    if (input_ended_) return 0;
    Stream* in = input();
    const std::size_t got = in ? in->read(buffer, n) : 0;
    if (got == 0) input_ended_ = true;
    return got;
}

bool BufferedRawFilterInstance::unget() {
    if (start_state() != 1 || position_ == 0) return false;
    --position_;
    return true;
}

}  // namespace kelp
