// A source that has received its data in pieces, of which only the first have come: a
// read never goes past the end of the piece it is in, and at that end the stream tells that
// nothing more is ready, as a connection does while its peer pauses. Readers above it show
// what they hand on before they would have to wait.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/streams/stream.h"

namespace kelp::test {

class PausingStream : public Stream {
public:
    explicit PausingStream(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

    // Lets the next piece arrive.
    void arrive() { ++arrived_; }
    // Bytes of the pieces that have arrived that no read has taken yet.
    std::size_t unread() const {
        std::size_t count = 0;
        for (std::size_t i = piece_; i < arrived_ && i < pieces_.size(); ++i) count += pieces_[i].size();
        return count - offset_;
    }

    // Up to the end of the current piece. At a piece that has not arrived the read would
    // wait: the test has gone wrong, and the read answers 0 with error 10060.
    std::size_t read(void* buffer, std::size_t n) override {
        while (piece_ < pieces_.size() && piece_ < arrived_ && offset_ == pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ >= pieces_.size()) return 0;
        if (piece_ >= arrived_) {
            waited_ = true;
            return 0;
        }
        const std::size_t count = std::min(n, pieces_[piece_].size() - offset_);
        std::memcpy(buffer, pieces_[piece_].data() + offset_, count);
        offset_ += count;
        return count;
    }
    bool readable_now() override { return unread() > 0 || arrived_ >= pieces_.size(); }
    int last_error() const override { return waited_ ? 10060 : 0; }
    // A reader asked for data that had not arrived.
    bool waited() const { return waited_; }

private:
    std::vector<std::string> pieces_;
    std::size_t arrived_ = 1;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
    bool waited_ = false;
};

}  // namespace kelp::test
