// The output queue of an HTML stage: tokens in order, taken from the front, added at either
// end. A ring that keeps its room while the stage lives, so that a stage that queues a
// stretch of the page at each of its elements does not allocate for every stretch. What a
// stage queues is bounded by its hold-back budget, and so is the room.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "filtering/html/html_token.h"

namespace kelp {

class TokenQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    void push_back(HtmlTokenPtr token) {
        if (count_ == ring_.size()) grow();
        ring_[(head_ + count_) & (ring_.size() - 1)] = std::move(token);
        ++count_;
    }
    void push_front(HtmlTokenPtr token) {
        if (count_ == ring_.size()) grow();
        head_ = (head_ + ring_.size() - 1) & (ring_.size() - 1);
        ring_[head_] = std::move(token);
        ++count_;
    }
    // The front token, taken out; the queue is not empty.
    HtmlTokenPtr pop_front() {
        HtmlTokenPtr token = std::move(ring_[head_]);
        head_ = (head_ + 1) & (ring_.size() - 1);
        --count_;
        return token;
    }
    // Deletes every queued token.
    void clear() {
        while (count_ > 0) pop_front();
        head_ = 0;
    }

private:
    // Twice the room (a power of 2), the tokens moved to its start in order.
    void grow() {
        std::vector<HtmlTokenPtr> ring(ring_.empty() ? 16 : 2 * ring_.size());
        for (std::size_t i = 0; i < count_; ++i) ring[i] = std::move(ring_[(head_ + i) & (ring_.size() - 1)]);
        ring_.swap(ring);
        head_ = 0;
    }

    std::vector<HtmlTokenPtr> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace kelp
