// A small HTTP origin server on a free loopback port, for end-to-end tests of the proxy: it
// parses each request (head and body, by length or chunked), records it, and answers what
// the test's script asks for: a body by length, chunked or ended by closing the connection,
// gzip-coded, cut short, after interim responses, without a body for HEAD, 204 and 304, or
// the echo of the request. One thread per connection; it counts its connections.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/net/server_socket.h"
#include "foundation/net/socket_stream.h"

namespace kelp::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name (compared ignoring case); empty when absent.
std::string header_value(const HeaderList& headers, std::string_view name);
// Whether a header of that name is present.
bool has_header(const HeaderList& headers, std::string_view name);

// A request as the origin received it.
struct OriginRequest {
    std::string method;
    std::string target;            // the request-line target as sent
    std::string version;           // "HTTP/1.1"
    HeaderList headers;            // in the order received
    std::string head;              // the head's bytes, request line to the empty line
    std::string body;              // the body with any chunked coding removed
    bool chunked = false;          // the body came in chunked coding
    std::size_t connection = 0;    // number of the connection it came on, from 0

    std::string header(std::string_view name) const { return header_value(headers, name); }
};

// What the origin answers.
struct OriginReply {
    enum class Framing { length, chunked, close };

    int status = 200;
    std::string reason = "OK";
    std::string version = "HTTP/1.1";
    HeaderList headers;                      // sent in this order before the framing header
    std::string body;
    Framing framing = Framing::length;       // length: "Content-Length" is added
    bool gzip = false;                       // body sent gzip-coded, "Content-Encoding: gzip"
    bool echo = false;                       // body = the request's head followed by its body
    std::size_t cut_after = std::string::npos;  // send only this many body bytes, then close
    std::vector<int> interim;                // 1xx responses sent before this one
    bool close = false;                      // close the connection after this response
};

// A reply of the body in the framing, with the headers before it.
inline OriginReply reply_with(std::string body,
                              OriginReply::Framing framing = OriginReply::Framing::length,
                              HeaderList headers = {}) {
    OriginReply reply;
    reply.headers = std::move(headers);
    reply.body = std::move(body);
    reply.framing = framing;
    return reply;
}

// The answer "404 Not Found" with the body "not here\n", for what the origin does not have; its
// "Content-Type" is `type`, none when that is empty.
inline OriginReply not_found(std::string type = "text/plain") {
    OriginReply reply = reply_with("not here\n");
    if (!type.empty()) reply.headers = {{"Content-Type", std::move(type)}};
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
}

// gzip coding of data (a complete gzip member).
std::string gzip_data(std::string_view data);

class HttpOrigin {
public:
    using Script = std::function<OriginReply(const OriginRequest&)>;

    // Listens on 127.0.0.1 with a port the system chooses; every request is answered with
    // what `script` returns for it.
    explicit HttpOrigin(Script script);
    // Ends every connection and waits for their threads.
    ~HttpOrigin();
    HttpOrigin(const HttpOrigin&) = delete;
    HttpOrigin& operator=(const HttpOrigin&) = delete;

    // 0 when the server could not listen.
    int port() const { return port_; }
    // "127.0.0.1:port".
    std::string authority() const;
    // "http://127.0.0.1:port" + path.
    std::string url(std::string_view path) const;

    // Connections accepted so far.
    std::size_t connections();
    // Requests received so far, in the order they were complete.
    std::vector<OriginRequest> requests();
    // Waits up to `ms` until `count` requests have come; false when they have not.
    bool wait_for_requests(std::size_t count, int ms = 10000);
    // Waits up to `ms` until every connection the origin accepted has ended.
    bool wait_until_idle(int ms = 10000);

private:
    struct Connection {
        explicit Connection(int descriptor) : socket(descriptor) {}
        SocketStream socket;
        std::thread thread;
        bool finished = false;
    };

    void accept_loop();
    void serve(Connection& connection, std::size_t number);
    // Answers one request; false when the connection is to end.
    bool answer(SocketStream& socket, const OriginRequest& request);

    Script script_;
    ServerSocket listener_;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Connection> connections_;
    std::vector<OriginRequest> requests_;
};

// A script that answers every request with the same reply.
inline HttpOrigin::Script always(OriginReply reply) {
    return [reply](const OriginRequest&) { return reply; };
}

}  // namespace kelp::test
