// The two ends of a forwarded transaction as a test plays them: the origin's side of one
// connection that the proxy opened, and the reading of chunked bodies.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/http_request.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/buffered_stream.h"

namespace kelp::test {

// The data as one chunk of a chunked body.
inline std::string chunk_of(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// Reads a chunked body through read_bytes(n), which answers up to n bytes (fewer only at
// the end of the connection). True when the body ended with its last chunk.
template <typename ReadBytes>
bool read_chunked_body(ReadBytes read_bytes, std::string& body) {
    body.clear();
    for (;;) {
        std::string line;
        while (!line.ends_with("\r\n")) {
            const std::string c = read_bytes(1);
            if (c.empty()) return false;
            line += c;
        }
        char* end = nullptr;
        const unsigned long size = std::strtoul(line.c_str(), &end, 16);
        if (end == line.c_str()) return false;
        if (size == 0) return read_bytes(2) == "\r\n";
        const std::string data = read_bytes(size);
        body += data;
        if (data.size() != size || read_bytes(2) != "\r\n") return false;
    }
}

// The origin's end of one accepted connection.
class OriginPeer {
public:
    // Not owned; null stands for a connection that never came.
    explicit OriginPeer(SocketStream* socket) : socket_(socket) {
        if (!socket_) return;
        socket_->set_receive_timeout(10000);
        socket_->set_send_timeout(10000);
        reader_ = std::make_unique<BufferedStream>(*socket_);
    }

    bool valid() const { return socket_ != nullptr; }
    bool read_head(HttpRequest& request) { return valid() && request.read_headers(*reader_); }
    // Exactly n bytes, fewer when the connection ends first.
    std::string read_bytes(std::size_t n) {
        std::string bytes(n, '\0');
        std::size_t got = 0;
        while (valid() && got < n) {
            const std::size_t part = reader_->read(bytes.data() + got, n - got);
            if (part == 0) break;
            got += part;
        }
        bytes.resize(got);
        return bytes;
    }
    bool read_chunked(std::string& body) {
        return read_chunked_body([this](std::size_t n) { return read_bytes(n); }, body);
    }
    bool write(std::string_view bytes) {
        return valid() && socket_->write(bytes.data(), bytes.size()) == bytes.size();
    }
    // An orderly end of the connection from the origin's side.
    void close() {
        if (valid()) socket_->shutdown();
    }

private:
    SocketStream* socket_;
    std::unique_ptr<BufferedStream> reader_;
};

}  // namespace kelp::test
