#include "foundation/http/content_decoding.h"

#include "foundation/http/replay_reader.h"
#include "foundation/streams/inflate_reader.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

// A zlib header: deflate with a window of at most 32 KiB and a check value making the
// first two bytes a multiple of 31.
bool is_zlib_header(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

// Inflates a body. The inflating reader is set up on the first read: for "deflate" it
// first looks at the body's first two bytes. When the compressed data ends, the body
// below is read to the end of its framing, so that the connection is left at the next
// message.
class ContentDecoder : public PassThroughStream {
public:
    ContentDecoder(std::unique_ptr<Stream> body, bool deflate)
        : PassThroughStream(std::move(body)), body_(inner_), deflate_(deflate) {}

    std::size_t read(void* buffer, std::size_t n) override {
        if (!started_) start();
        const std::size_t count = PassThroughStream::read(buffer, n);
        if (count == 0 && n != 0 && last_error() == 0) drain_body();
        return count;
    }
    bool unget() override { return false; }

private:
    void start() {
        started_ = true;
        bool raw = false;
        std::string head;
        if (deflate_) {
            head.resize(2);
            std::size_t got = 0;
            while (got < head.size()) {
                const std::size_t count = body_->read(head.data() + got, head.size() - got);
                if (count == 0) break;
                got += count;
            }
            head.resize(got);
            raw = got < 2 || !is_zlib_header(static_cast<unsigned char>(head[0]),
                                             static_cast<unsigned char>(head[1]));
        }
        std::unique_ptr<Stream> body(inner_);
        owns_ = false;
        set_inner(new InflateReader(std::make_unique<ReplayReader>(std::move(head), std::move(body)), raw),
                  true);
    }

    // Data after the end of the compressed stream is dropped.
    void drain_body() {
        char rest[4096];
        while (body_->read(rest, sizeof rest) != 0) {
        }
    }

    // The body below the inflating reader, which owns it once it is set up.
    Stream* body_;
    bool deflate_;
    bool started_ = false;
};

}  // namespace

bool is_decoded_coding(std::string_view content_encoding) {
    return equals_ignore_case(content_encoding, "gzip") ||
           equals_ignore_case(content_encoding, "x-gzip") ||
           equals_ignore_case(content_encoding, "deflate");
}

std::unique_ptr<Stream> decode_content(std::unique_ptr<Stream> body,
                                       std::string_view content_encoding) {
    if (!is_decoded_coding(content_encoding)) return body;
    return std::make_unique<ContentDecoder>(std::move(body),
                                            equals_ignore_case(content_encoding, "deflate"));
}

}  // namespace kelp
