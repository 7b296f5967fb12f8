#include "foundation/http/chunked_reader.h"

#include <algorithm>

#include "foundation/http/head_line_reader.h"
#include "foundation/text/numbers.h"

namespace kelp {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// chunk-size [ BWS ";" extension ]: one to 16 hex digits, then the end of the line
// or white space and an extension.
bool parse_chunk_size(std::string_view line, std::uint64_t& size) {
    std::size_t digits = 0;
    while (digits < line.size() && is_hex_digit(line[digits])) ++digits;
    if (digits == 0 || digits > ChunkedReader::kMaxSizeDigits) return false;
    std::size_t i = digits;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] != ';') return false;
    size = parse_hex(line.substr(0, digits));
    return true;
}

}  // namespace

void ChunkedReader::stop(int code) {
    done_ = true;
    if (code != 0) fail(code);
}

std::size_t ChunkedReader::read(void* buffer, std::size_t n) {
    if (done_ || n == 0 || !inner_) return 0;
    while (inner_->last_error() == 0) {
        if (data_end_pending_ && !end_chunk_data()) return 0;
        if (remaining_ != 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
            const std::size_t count = std::min(inner_->read(buffer, want), want);
            if (count == 0) {
                stop(kErrorBodyEndedEarly);
                return 0;
            }
            remaining_ -= count;
            if (remaining_ == 0) {
                data_end_pending_ = true;
                if (inner_->readable_now()) end_chunk_data();
            }
            return count;
        }
        if (!next_chunk()) return 0;
    }
    return 0;
}

// The CR LF after a chunk's data: anything else means the chunk was longer. False when
// the body ends there.
bool ChunkedReader::end_chunk_data() {
    data_end_pending_ = false;
    std::string line;
    const LineRead end = read_bounded_line(*inner_, line, 0);
    if (end == LineRead::none) {
        stop(kErrorBodyEndedEarly);
    } else if (end != LineRead::line || !line.empty()) {
        stop(kErrorMalformedChunk);
    }
    return !done_;
}

bool ChunkedReader::readable_now() { return done_ || (inner_ && inner_->readable_now()); }

// Reads a chunk-size line; false when the body ended (the last chunk or a failure).
bool ChunkedReader::next_chunk() {
    std::string line;
    const LineRead read = read_bounded_line(*inner_, line, kMaxHeadLine);
    if (read == LineRead::none) {
        stop(kErrorBodyEndedEarly);
        return false;
    }
    if (read == LineRead::too_long || !parse_chunk_size(line, remaining_)) {
        stop(kErrorMalformedChunk);
        return false;
    }
    if (remaining_ != 0) return true;
    read_trailer();
    return false;
}

// Trailer lines up to the empty line, dropped. A body that ends within the trailer has
// delivered all its data and counts as complete.
void ChunkedReader::read_trailer() {
    HeadLineReader lines(*inner_, kMaxHeadFields);
    std::string line;
    for (;;) {
        switch (lines.next(line)) {
            case HeadLineReader::Result::end_of_data:
                stop(0);
                return;
            case HeadLineReader::Result::line:
                if (line.empty()) {
                    stop(0);
                    return;
                }
                break;
            default:
                stop(kErrorMalformedChunk);
                return;
        }
    }
}

}  // namespace kelp
