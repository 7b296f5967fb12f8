// A client of the proxy that reads a response's body only as far as a test asks, so that
// a test can see what reached it while the origin still waits.
#pragma once

#include <memory>
#include <string>

#include "foundation/http/http_request.h"
#include "foundation/http/http_response.h"
#include "foundation/net/socket_stream.h"
#include "foundation/streams/buffered_stream.h"
#include "support/loopback_client.h"

namespace kelp::test {

class PausedClient {
public:
    // The request carries the further header lines given (each ended by CR LF).
    PausedClient(int proxy_port, const std::string& url, const std::string& more_headers = "")
        : socket_(connect_to(proxy_port)) {
        request_.parse_first_line("GET " + url + " HTTP/1.1");
        if (!socket_) return;
        reader_ = std::make_unique<BufferedStream>(*socket_);
        socket_->write_string("GET " + url + " HTTP/1.1\r\nHost: " + request_.url().host() + "\r\n" +
                              more_headers + "\r\n");
    }

    bool read_head() {
        if (!reader_ || !response_.read_headers(*reader_)) return false;
        body_ = response_.body_reader(*reader_, request_);
        return true;
    }
    const HttpResponse& response() const { return response_; }
    // Reads until the body holds `size` bytes, or it ends, or nothing came for 10 s.
    const std::string& read_body(std::size_t size) {
        char buffer[4096];
        while (body_ && received_.size() < size) {
            const std::size_t got = body_->read(buffer, sizeof buffer);
            if (got == 0) break;
            received_.append(buffer, got);
        }
        return received_;
    }

private:
    std::unique_ptr<SocketStream> socket_;
    std::unique_ptr<BufferedStream> reader_;
    HttpRequest request_;
    HttpResponse response_;
    std::unique_ptr<Stream> body_;
    std::string received_;
};

}  // namespace kelp::test
