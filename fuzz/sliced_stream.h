// What the HTML fuzz targets read their input from: a stream that hands it on in reads of
// varying sizes, as a socket would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "foundation/streams/stream.h"

namespace kelp::fuzz {

class SlicedStream : public Stream {
public:
    // The first read gives at most step bytes; later ones vary from there.
    SlicedStream(std::string_view data, std::size_t step) : data_(data), step_(step) {}
    std::size_t read(void* buffer, std::size_t n) override {
        std::size_t count = std::min({n, step_, data_.size() - position_});
        std::copy_n(data_.data() + position_, count, static_cast<char*>(buffer));
        position_ += count;
        step_ = step_ * 5 % 61 + 1;  // vary the sizes as a socket would
        return count;
    }
    // All of it has arrived: the tokens must not depend on the slices.
    bool readable_now() override { return true; }

private:
    std::string_view data_;
    std::size_t step_;
    std::size_t position_ = 0;
};

}  // namespace kelp::fuzz
