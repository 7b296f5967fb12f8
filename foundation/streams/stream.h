// The system's own byte streams: the Stream interface with its defaults and the
// wrappers that hold another stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelp {

// Operations answer failures, they never throw: a count (0 for an error or the end
// of the data) or a boolean, with the error code kept by the stream.
class Stream {
public:
    Stream() = default;
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to n bytes; 0 means end of data or an error (last_error tells which).
    virtual std::size_t read(void* buffer, std::size_t n);
    // Writes up to n bytes; 0 on error. The base accepts and discards the data.
    virtual std::size_t write(const void* data, std::size_t n);
    // whence 0 from the start, 1 from the current position, 2 from the end.
    virtual std::int64_t seek(std::int64_t offset, int whence);
    virtual std::int64_t tell();
    virtual std::int64_t size();
    // Steps back one byte.
    virtual bool unget();
    // Pushes buffered output down.
    virtual bool flush();
    // Releases the underlying resource.
    virtual void close();
    // Writes text followed by "\r\n".
    virtual bool write_line(std::string_view text);
    // Next line without its terminator (LF, CR or CR LF); false only when not one
    // byte could be read.
    virtual bool read_line(std::string& out);
    // Error of the last operation, 0 = none.
    virtual int last_error() const;
    virtual std::string error_text(int code) const;
    virtual bool set_error(int code);
    // Whether a read would answer at once (with bytes, or at the end of the data) rather
    // than wait for data to arrive; false also when the stream cannot tell. A reader asks
    // it before it holds back what it has in the hope of more. The base answers false.
    virtual bool readable_now();

    // error_text of last_error.
    std::string error_message() const;
    // Writes the whole text with one write; true when all of it was taken.
    bool write_string(std::string_view text);
};

// A stream that holds another one and, when it owns it, deletes it with itself.
class OwningStream : public Stream {
public:
    OwningStream() = default;
    OwningStream(Stream* inner, bool owns) : inner_(inner), owns_(owns) {}
    // Borrows the inner stream.
    explicit OwningStream(Stream& inner) : inner_(&inner), owns_(false) {}
    // Owns the inner stream.
    explicit OwningStream(std::unique_ptr<Stream> inner) : inner_(inner.release()), owns_(true) {}
    ~OwningStream() override;

    Stream* inner() const { return inner_; }
    bool owns() const { return owns_; }
    // Replaces the inner stream; a previous owned one is deleted.
    void set_inner(Stream* inner, bool owns);

protected:
    Stream* inner_ = nullptr;
    bool owns_ = false;
};

// Forwards read, write, seek, unget, flush, close, last_error, error_text and
// readable_now to the inner stream; size answers 0 and set_error is the base one.
// Without an inner stream reads and writes answer 0.
class PassThroughStream : public OwningStream {
public:
    using OwningStream::OwningStream;

    std::size_t read(void* buffer, std::size_t n) override;
    std::size_t write(const void* data, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    bool unget() override;
    bool flush() override;
    void close() override;
    int last_error() const override;
    std::string error_text(int code) const override;
    bool readable_now() override;
};

}  // namespace kelp
