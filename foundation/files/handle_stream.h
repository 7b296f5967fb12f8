// A stream on an operating-system descriptor (file, pipe, console).
#pragma once

#include "foundation/streams/stream.h"

namespace kelp {

// The small value type holding a descriptor; -1 is the invalid value.
struct OsHandle {
    int fd = -1;

    constexpr OsHandle() = default;
    constexpr explicit OsHandle(int descriptor) : fd(descriptor) {}
    constexpr bool is_valid() const { return fd >= 0; }
};

// Reads and writes the descriptor directly; the error code is the errno of the last
// failure (0 = none), cleared by each operation that succeeds. close does nothing and
// the destructor leaves the descriptor open: whoever opened it closes it.
class HandleStream : public Stream {
public:
    enum class Standard { output, error };

    HandleStream() = default;
    explicit HandleStream(OsHandle handle) : handle_(handle) {}
    // A stream on the process's standard output or standard error.
    explicit HandleStream(Standard which);

    std::size_t read(void* buffer, std::size_t n) override;
    // Writes all n bytes unless the descriptor fails; answers the count written.
    std::size_t write(const void* data, std::size_t n) override;
    // The new position, or -1 with the error kept.
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override;
    int last_error() const override { return error_; }
    std::string error_text(int code) const override;
    // Stores the code; true when it is 0.
    bool set_error(int code) override;
    // Data or the end of the data waits on the descriptor (a poll that does not wait);
    // the error code stays as it was.
    bool readable_now() override;

    OsHandle handle() const { return handle_; }
    void set_handle(OsHandle handle) { handle_ = handle; }
    // Closes the descriptor and forgets it; true when it was valid and closed cleanly.
    bool close_handle();

protected:
    // Answers whether the handle is valid, keeping an error when it is not.
    bool check_handle();

    OsHandle handle_;
    int error_ = 0;
};

}  // namespace kelp
