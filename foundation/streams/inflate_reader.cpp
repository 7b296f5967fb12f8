/*
 * Decodes compressed data from an inner stream directly into the caller's buffer. Each read
 * refills a fixed input block when it is empty, runs inflate on it, and repeats until the buffer
 * is full, the data ends, an error occurs or the inner stream has nothing ready. Input left over
 * stays in the state for the next read. Once the finished flag or an error is set, further reads
 * answer 0.
 */
#include "foundation/streams/inflate_reader.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace kelp {

struct InflateReader::State {
    explicit State(bool raw_data) : raw(raw_data) { std::memset(&zlib, 0, sizeof zlib); }

    z_stream zlib;
    unsigned char input[kInputSize];
    int error = 0;
    bool raw;
    bool end_of_input = false;
    bool finished = false;
    bool initialised = false;
    // Tells an empty body, which is no error, from one that was cut short.
    bool saw_input = false;
};

InflateReader::InflateReader(std::unique_ptr<Stream> inner, bool raw)
    : PassThroughStream(std::move(inner)), state_(std::make_unique<State>(raw)) {}

InflateReader::InflateReader(Stream& inner, bool raw)
    : PassThroughStream(inner), state_(std::make_unique<State>(raw)) {}

InflateReader::~InflateReader() {
    if (state_->initialised) inflateEnd(&state_->zlib);
}

std::size_t InflateReader::read(void* buffer, std::size_t n) {
    State& s = *state_;
    if (n == 0 || inner_ == nullptr) return 0;
    if (n > UINT_MAX) n = UINT_MAX;
    s.zlib.next_out = static_cast<Bytef*>(buffer);
    s.zlib.avail_out = static_cast<uInt>(n);
    while (s.error == 0 && !s.finished) {
        if (s.zlib.avail_in == 0 && !s.end_of_input) {
            // What was decoded goes on rather than wait for more input.
            if (s.zlib.avail_out < n && !inner_->readable_now()) break;
            const std::size_t got = inner_->read(s.input, sizeof s.input);
            // The loop still runs inflate after the input ends, because zlib may hold decoded
            // bytes that did not fit the previous buffer.
            if (got == 0) {
                s.end_of_input = true;
                s.error = inner_->last_error();
            } else {
                s.zlib.next_in = s.input;
                s.zlib.avail_in = static_cast<uInt>(got);
                s.saw_input = true;
            }
        }
        // Negative window bits select raw deflate data: -15 means a 32 KiB window with no header
        // or checksum expected.
        if (!s.initialised) {
            // 47: a zlib or gzip header, told apart automatically, with a 32 KiB window.
            const int result = inflateInit2(&s.zlib, s.raw ? -15 : 47);
            if (result != Z_OK) {
                s.error = result;
                break;
            }
            s.initialised = true;
        }
        const int result = inflate(&s.zlib, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            s.finished = true;
        } else if (result == Z_BUF_ERROR) {
            // No progress without more input: at the end of the input the data was cut
            // short, unless there was none at all.
            if (s.end_of_input) {
                // An error already reported by the inner stream is kept, as it is the cause of the
                // missing input.
                if (s.error == 0 && s.saw_input) s.error = Z_BUF_ERROR;
                break;
            }
        } else if (result != Z_OK) {
            // Corrupt data, or a stream asking for a preset dictionary.
            s.error = result < 0 ? result : Z_DATA_ERROR;
            // Both flags are set before the rest is drained, so a later read does not return to
            // the inner stream.
            s.end_of_input = true;
            s.finished = true;
            discard_rest();
            break;
        }
        // Leaving here matters: inflate without output room also gives Z_BUF_ERROR, which after
        // the end of the input would be taken for truncated data.
        if (s.zlib.avail_out == 0) break;
    }
    // With n at 1000 and 300 bytes of room left, 700 were decoded. Bytes decoded before an error
    // are still handed out, with the error kept for last_error.
    return n - s.zlib.avail_out;
}

// Reads into a block of its own until the inner stream answers 0, be it the end or an error. read
// has already checked that there is an inner stream.
void InflateReader::discard_rest() {
    unsigned char rest[kInputSize];
    while (inner_->read(rest, sizeof rest) != 0) {
    }
}

bool InflateReader::readable_now() {
    const State& s = *state_;
    if (s.finished || s.error != 0 || s.end_of_input || s.zlib.avail_in != 0) return true;
    return inner_ && inner_->readable_now();
}

std::size_t InflateReader::write(const void*, std::size_t) { return 0; }

int InflateReader::last_error() const { return state_->error; }

std::string InflateReader::error_text(int code) const {
    if (code < 0) {
        if (code == state_->error && state_->zlib.msg != nullptr)
            return std::string("Zlib: ") + state_->zlib.msg;
        return "Zlib: inflate error";
    }
    return PassThroughStream::error_text(code);
}

}  // namespace kelp
