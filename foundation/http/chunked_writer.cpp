#include "foundation/http/chunked_writer.h"

#include "foundation/text/numbers.h"

namespace kelp {

void ChunkedWriter::emit() {
    if (buffer_.empty() || failed_) return;
    // The chunk in one write: a large one then goes to the connection without a copy into
    // the connection's buffer.
    buffer_.insert(0, format_hex(buffer_.size()) + "\r\n");
    buffer_ += "\r\n";
    if (!inner_ || !inner_->write_string(buffer_)) failed_ = true;
    buffer_.clear();
}

std::size_t ChunkedWriter::write(const void* data, std::size_t n) {
    if (failed_ || finished_) return 0;
    buffer_.append(static_cast<const char*>(data), n);
    if (buffer_.size() >= kThreshold) emit();
    return failed_ ? 0 : n;
}

bool ChunkedWriter::flush() {
    emit();
    return !failed_;
}

bool ChunkedWriter::finish() {
    if (finished_ || failed_) return !failed_;
    emit();
    if (!failed_ && !inner_->write_string("0\r\n\r\n")) failed_ = true;
    finished_ = true;
    return BodyWriter::finish() && !failed_;
}

}  // namespace kelp
