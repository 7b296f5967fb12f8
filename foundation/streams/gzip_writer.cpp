/*
 * Compresses the bytes written to it with zlib, passes the gzip data to an inner stream, and
 * offers a helper that compresses a whole file that way. Input runs through deflate into one fixed
 * output block, and write_out empties that block into the inner stream when it is full and again
 * while the stream is being finished. The methods share one state whose first error sticks: later
 * writes take nothing and finishing answers false. The trailer appears only once the stream is
 * finished, by flush or by the destructor.
 */
#include "foundation/streams/gzip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/files/file_replacement.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp {

struct GzipWriter::State {
    // Zeroed allocator fields make zlib use its own default allocator, and a null msg lets
    // error_text see that zlib has left no message.
    State() { std::memset(&zlib, 0, sizeof zlib); }

    z_stream zlib;
    unsigned char output[kOutputSize];
    int error = 0;
    bool initialised = false;
    bool finished = false;
};

GzipWriter::GzipWriter(std::unique_ptr<Stream> inner)
    : PassThroughStream(std::move(inner)), state_(std::make_unique<State>()) {
    initialise();
}

GzipWriter::GzipWriter(Stream& inner) : PassThroughStream(inner), state_(std::make_unique<State>()) {
    initialise();
}

void GzipWriter::initialise() {
    State& s = *state_;
    // Window bits 31: the gzip format with a 32 KiB window.
    s.error = deflateInit2(&s.zlib, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    s.initialised = s.error == Z_OK;
    s.zlib.next_out = s.output;
    s.zlib.avail_out = kOutputSize;
}

// Finishing needs the live deflate state, so it comes before deflateEnd. An owned inner stream is
// deleted by the base class only after this body, so it can still take the last bytes.
GzipWriter::~GzipWriter() {
    finish();
    if (inner_) inner_->flush();
    if (state_->initialised) deflateEnd(&state_->zlib);
}

std::size_t GzipWriter::read(void*, std::size_t) { return 0; }

// Hands the filled part of the output block on and makes the whole block free again. With
// avail_out at 8000, 192 of the 8192 bytes are pending. Callers must have checked that there is an
// inner stream and that no error is set.
bool GzipWriter::write_out() {
    State& s = *state_;
    const std::size_t pending = kOutputSize - s.zlib.avail_out;
    std::size_t written = 0;
    while (written < pending) {
        const std::size_t put = inner_->write(s.output + written, pending - written);
        s.error = inner_->last_error();
        // A write that takes nothing without saying why still ends the stream.
        if (s.error == 0 && put == 0) s.error = Z_ERRNO;
        if (s.error != 0) return false;
        written += put;
    }
    s.zlib.next_out = s.output;
    s.zlib.avail_out = kOutputSize;
    return true;
}

std::size_t GzipWriter::write(const void* data, std::size_t n) {
    State& s = *state_;
    if (n == 0 || s.error != 0 || inner_ == nullptr) return 0;
    if (s.finished) {
        s.error = Z_STREAM_ERROR;
        return 0;
    }
    std::size_t taken = 0;
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (taken < n && s.error == 0) {
        // avail_in is a uInt, so a longer write is fed to deflate in pieces.
        const std::size_t chunk = n - taken > UINT_MAX ? UINT_MAX : n - taken;
        s.zlib.next_in = const_cast<Bytef*>(bytes + taken);
        s.zlib.avail_in = static_cast<uInt>(chunk);
        while (s.zlib.avail_in > 0) {
            if (s.zlib.avail_out == 0 && !write_out()) break;
            const int result = deflate(&s.zlib, Z_NO_FLUSH);
            // Z_BUF_ERROR with a full output block only means that room ran out; the next pass
            // empties the block and goes on.
            if (result != Z_OK && !(result == Z_BUF_ERROR && s.zlib.avail_out == 0)) {
                s.error = result;
                break;
            }
        }
        // Counts only what deflate consumed, so after an error the caller gets the short count.
        taken += chunk - s.zlib.avail_in;
        s.zlib.avail_in = 0;
    }
    return taken;
}

// Can be called repeatedly: once finished, it answers from the stored error and writes no second
// trailer.
bool GzipWriter::finish() {
    State& s = *state_;
    if (s.finished || s.error != 0 || inner_ == nullptr) return s.error == 0;
    // Each pass empties the block before calling deflate again. If 20000 bytes are still to come
    // out, two passes fill 8192 bytes each, the third ends with 3616, and the write_out after the
    // loop sends those.
    for (;;) {
        if (!write_out()) return false;
        const int result = deflate(&s.zlib, Z_FINISH);
        if (result == Z_STREAM_END) break;
        // Short of the end only while the output buffer was filled.
        if ((result != Z_OK && result != Z_BUF_ERROR) || s.zlib.avail_out != 0) {
            // Z_OK is 0 and would read as no error, so a stalled finish is stored as Z_BUF_ERROR.
            s.error = result == Z_OK ? Z_BUF_ERROR : result;
            return false;
        }
    }
    s.finished = true;
    return write_out();
}

bool GzipWriter::flush() {
    const bool finished = finish();
    const bool flushed = inner_ != nullptr && inner_->flush();
    return finished && flushed;
}

int GzipWriter::last_error() const { return state_->error; }

std::string GzipWriter::error_text(int code) const {
    if (code < 0) {
        // zlib's message belongs to the stored error, so any other negative code gets the general
        // text.
        if (code == state_->error && state_->zlib.msg != nullptr)
            return std::string("Zlib: ") + state_->zlib.msg;
        return "Zlib: deflate error";
    }
    return PassThroughStream::error_text(code);
}

bool gzip_file(std::string_view source_path, std::string_view target_path) {
    FileStream source(source_path, kModeRead);
    if (!source.is_open()) return false;
    FileReplacement target(target_path);
    if (!target.is_open()) return false;

    bool complete = false;
    {
        // The writer owns the buffer, which only borrows the target's stream. The enclosing block
        // destroys both before the target is checked and committed or abandoned.
        GzipWriter writer(std::make_unique<BufferedStream>(target.stream()));
        char chunk[4096];
        for (;;) {
            const std::size_t got = source.read(chunk, sizeof chunk);
            if (got == 0) {
                // A read of 0 is either the end or an error; only the end counts as complete.
                complete = source.last_error() == 0;
                break;
            }
            if (writer.write(chunk, got) != got) break;
        }
        // flush stands first so that it runs even when copying stopped early.
        complete = writer.flush() && complete;
    }
    // The target's own error is checked as well, since the buffer's destructor flushes once more
    // and its result is not seen.
    if (!complete || target.stream().last_error() != 0) {
        target.abandon();
        return false;
    }
    return target.commit();
}

}  // namespace kelp
