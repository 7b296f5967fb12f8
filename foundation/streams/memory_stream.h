// A stream over a text held in the object.
#pragma once

#include <string>

#include "foundation/streams/stream.h"

namespace kelp {

class MemoryStream : public Stream {
public:
    explicit MemoryStream(std::string text = std::string()) : text_(std::move(text)) {}

    std::size_t read(void* buffer, std::size_t n) override;
    // Writes over the text at the position; a write past the end first extends the
    // text with NUL bytes.
    std::size_t write(const void* data, std::size_t n) override;
    // A position below 0 is taken as 0.
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override;
    // Empties the text and goes back to position 0.
    void close() override;
    // Bytes are left after the position.
    bool readable_now() override;

    const std::string& text() const { return text_; }
    std::int64_t position() const { return position_; }

private:
    std::string text_;
    std::int64_t position_ = 0;
};

}  // namespace kelp
