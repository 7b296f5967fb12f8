// The client end of a relayed response held in memory: the head and the body land in one
// text, as a client connection would carry them.
#pragma once

#include <string>

#include "engine/relay/response_client.h"
#include "foundation/http/chunked_reader.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_copy.h"

namespace kelp::test {

// Decodes a chunked body into body; true when it ended with its last chunk.
inline bool decode_chunked(const std::string& framed, std::string& body) {
    MemoryStream stream(framed);
    ChunkedReader reader(stream);
    return read_all(reader, body) && reader.done();
}

class MemoryClient : public ResponseClient {
public:
    explicit MemoryClient(bool keep_alive = true) : keep_alive_(keep_alive) {}

    Stream& writer() override { return out_; }
    bool send_head(const HttpResponse& response) override {
        ++heads_;
        return response.write_headers(out_);
    }
    bool keep_alive() const override { return keep_alive_; }
    void set_keep_alive(bool keep) override { keep_alive_ = keep; }

    // Everything written so far.
    const std::string& text() const { return out_.text(); }
    // What follows the first head.
    std::string body() const {
        const std::size_t end = text().find("\r\n\r\n");
        return end == std::string::npos ? std::string() : text().substr(end + 4);
    }
    int heads() const { return heads_; }

private:
    MemoryStream out_;
    bool keep_alive_;
    int heads_ = 0;
};

}  // namespace kelp::test
