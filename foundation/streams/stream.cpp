/*
 * Supplies the default behaviour of the stream interface and the wrappers that hold or forward to
 * another stream. The line and text helpers are built on the virtual read, write, seek and unget,
 * so a derived stream that overrides those gets the helpers without more code. The wrappers check
 * for a null inner stream before each forwarded call.
 */
#include "foundation/streams/stream.h"

namespace kelp {

Stream::~Stream() = default;

std::size_t Stream::read(void*, std::size_t) { return 0; }

std::size_t Stream::write(const void*, std::size_t n) { return n; }

std::int64_t Stream::seek(std::int64_t, int) { return 0; }

// Moving by 0 from the current position yields the position, so overriding seek is enough.
std::int64_t Stream::tell() { return seek(0, 1); }

std::int64_t Stream::size() { return 0; }

bool Stream::unget() {
    seek(-1, 1);
    return true;
}

bool Stream::flush() { return true; }

void Stream::close() {}

// Text and terminator are joined first so that they go down in a single write.
bool Stream::write_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    return write_string(line);
}

// Takes one byte at a time, so nothing past the line is consumed except the byte needed to look
// behind a CR.
bool Stream::read_line(std::string& out) {
    out.clear();
    char c;
    if (read(&c, 1) != 1) return false;
    for (;;) {
        if (c == '\n') return true;
        if (c == '\r') {
            char next;
            // For "a\rb" the line is "a"; the "b" read here is given back for the next line.
            if (read(&next, 1) == 1 && next != '\n') unget();
            return true;
        }
        out.push_back(c);
        // A last line without terminator is still a line.
        if (read(&c, 1) != 1) return last_error() == 0;
    }
}

int Stream::last_error() const { return 0; }

std::string Stream::error_text(int code) const { return code == 0 ? "" : "Unknown error"; }

bool Stream::set_error(int) { return true; }

bool Stream::readable_now() { return false; }

std::string Stream::error_message() const { return error_text(last_error()); }

bool Stream::write_string(std::string_view text) {
    return write(text.data(), text.size()) == text.size();
}

OwningStream::~OwningStream() {
    if (owns_) delete inner_;
    owns_ = false;
    inner_ = nullptr;
}

void OwningStream::set_inner(Stream* inner, bool owns) {
    // Passing the same pointer again changes only the ownership; deleting it would leave the new
    // inner stream dangling.
    if (owns_ && inner_ != inner) delete inner_;
    inner_ = inner;
    owns_ = owns;
}

std::size_t PassThroughStream::read(void* buffer, std::size_t n) {
    return inner_ ? inner_->read(buffer, n) : 0;
}

std::size_t PassThroughStream::write(const void* data, std::size_t n) {
    return inner_ ? inner_->write(data, n) : 0;
}

std::int64_t PassThroughStream::seek(std::int64_t offset, int whence) {
    return inner_ ? inner_->seek(offset, whence) : 0;
}

bool PassThroughStream::unget() { return inner_ ? inner_->unget() : false; }

bool PassThroughStream::flush() { return inner_ ? inner_->flush() : true; }

void PassThroughStream::close() {
    if (inner_) inner_->close();
}

int PassThroughStream::last_error() const { return inner_ ? inner_->last_error() : 0; }

std::string PassThroughStream::error_text(int code) const {
    return inner_ ? inner_->error_text(code) : Stream::error_text(code);
}

bool PassThroughStream::readable_now() { return inner_ && inner_->readable_now(); }

}  // namespace kelp
