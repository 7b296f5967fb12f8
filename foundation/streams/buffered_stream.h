// A stream with one buffer in front of another stream, used either for reading or
// for writing; every line reader and writer of the system goes through one.
#pragma once

#include <memory>

#include "foundation/streams/stream.h"

namespace kelp {

class BufferedStream : public PassThroughStream {
public:
    static constexpr std::size_t kMinimumCapacity = 16;
    static constexpr std::size_t kMaximumCapacity = 16384;
    static constexpr std::size_t kDefaultCapacity = 4096;

    // Borrows the inner stream.
    explicit BufferedStream(Stream& inner, std::size_t capacity = kDefaultCapacity);
    // Owns the inner stream: it is deleted with the buffer.
    explicit BufferedStream(std::unique_ptr<Stream> inner, std::size_t capacity = kDefaultCapacity);
    ~BufferedStream() override;

    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t write(const void* data, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    bool unget() override;
    // Writing: writes the buffer out and flushes the inner stream. Reading: drops the
    // read-ahead without moving the inner stream.
    bool flush() override;
    void close() override;
    bool read_line(std::string& out) override;

    // Reading: appends the read-ahead that no read has taken yet to out and drops it from
    // the buffer, without moving the inner stream; the count appended.
    std::size_t take_read_ahead(std::string& out);

    std::size_t capacity() const { return capacity_; }

private:
    enum class Mode { reading, writing };

    bool write_out();
    bool fill();
    bool sync(bool force);
    bool enter_reading();
    void enter_writing();

    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t limit_ = 0;
    Mode mode_ = Mode::reading;
};

}  // namespace kelp
