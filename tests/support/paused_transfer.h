// One transfer through the proxy from an origin that waits between the pieces of its body:
// the origin listens, a client asks the proxy for a URL, the origin reads the forwarded
// request on its first connection and answers with the head and the first piece, then waits
// until the test has seen what reached the client and sends the rest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/http/http_request.h"
#include "support/loopback_servers.h"
#include "support/origin_peer.h"
#include "support/paused_client.h"

namespace kelp::test {

class PausedTransfer {
public:
    // The origin listens on a free loopback port.
    PausedTransfer() = default;

    // The origin's address, as "127.0.0.1:port".
    std::string authority() const { return server_.address().to_string(); }
    // "http://127.0.0.1:port" + path.
    std::string url(std::string_view path) const { return "http://" + authority() + std::string(path); }

    // Asks the proxy for `url` with the further header lines (each ended by CR LF), reads the
    // forwarded request head and answers with `first_write` (a response head and the first
    // piece, as they go on the wire). False when a step failed.
    bool start(int proxy_port, const std::string& url, std::string_view first_write,
               const std::string& more_headers = "") {
        if (server_.address().port == 0) return false;
        client_ = std::make_unique<PausedClient>(proxy_port, url, more_headers);
        peer_ = std::make_unique<OriginPeer>(server_.connection(0));
        HttpRequest request;
        return peer_->read_head(request) && peer_->write(first_write);
    }
    // The same for a 200 response of that type with a Content-Length of `length`, the whole
    // body's, and the first piece.
    bool start(int proxy_port, const std::string& url, std::string_view type, std::size_t length,
               std::string_view first, const std::string& more_headers = "") {
        return start(proxy_port, url,
                     "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(first),
                     more_headers);
    }

    // Both exist once start() was called.
    PausedClient& client() { return *client_; }
    OriginPeer& peer() { return *peer_; }
    // The origin sends more of the response.
    bool send(std::string_view bytes) { return peer_->write(bytes); }
    // The client closes its connection; the origin stays.
    void end_client() { client_.reset(); }

private:
    OriginServer server_;
    std::unique_ptr<PausedClient> client_;
    std::unique_ptr<OriginPeer> peer_;
};

}  // namespace kelp::test
