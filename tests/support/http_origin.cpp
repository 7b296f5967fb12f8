/*
 * Plays a web server on a loopback port whose replies a test's script decides. One thread accepts
 * connections, and every connection gets a thread that reads its requests in turn, records them,
 * asks the script and sends what it describes. The request record and the connection list are
 * shared between these threads and the test under mutex_, and changed_ wakes the waiting calls
 * when either changes. A failed read or write, or a reply that closes, ends the connection's loop;
 * destruction stops accepting first, then ends and joins the connections.
 */
#include "support/http_origin.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <strings.h>

namespace kelp::test {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because strncasecmp gets a single length for both views, which
    // need not end in a zero byte.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Buffered reading of one connection.
class ConnectionReader {
public:
    // Bytes read past the end of a line stay in pending_ for the next call, so a body or a further
    // request that arrived together with a head is not lost. One reader must therefore serve the
    // connection for its whole life.
    explicit ConnectionReader(SocketStream& socket) : socket_(socket) {}

    // The bytes up to and including the next CR LF (or LF); false at the end of the stream.
    bool line(std::string& out) {
        for (;;) {
            const auto end = pending_.find('\n');
            if (end != std::string::npos) {
                out = pending_.substr(0, end + 1);
                pending_.erase(0, end + 1);
                return true;
            }
            if (!fill()) return false;
        }
    }
    // Appends to out rather than replacing it, which lets the chunks of a body collect in one
    // string. When the stream ends early, out is left unchanged.
    bool exactly(std::size_t n, std::string& out) {
        while (pending_.size() < n)
            if (!fill()) return false;
        out.append(pending_, 0, n);
        pending_.erase(0, n);
        return true;
    }

private:
    bool fill() {
        char buffer[16384];
        const std::size_t got = socket_.read(buffer, sizeof buffer);
        if (got == 0) return false;
        pending_.append(buffer, got);
        return true;
    }

    SocketStream& socket_;
    std::string pending_;
};

// Reads the request head; false at the end of the stream or on a malformed head.
bool read_head(ConnectionReader& reader, OriginRequest& request) {
    std::string line;
    do {
        if (!reader.line(line)) return false;
    } while (line == "\r\n" || line == "\n");  // blank lines before a request are allowed
    request.head = line;
    const std::string first = trimmed(line);
    // The target is what lies between the first and the last space, so "GET /a b HTTP/1.1" gives
    // "/a b"; a line with fewer than two spaces is malformed.
    const auto space1 = first.find(' ');
    const auto space2 = first.rfind(' ');
    if (space1 == std::string::npos || space2 == space1) return false;
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    request.version = first.substr(space2 + 1);
    for (;;) {
        if (!reader.line(line)) return false;
        // The head keeps the lines exactly as received, line ends included, because an echo reply
        // sends it back; the parsed headers hold trimmed values.
        request.head += line;
        if (line == "\r\n" || line == "\n") return true;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return false;
        request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
}

bool read_chunked_body(ConnectionReader& reader, std::string& body) {
    std::string line;
    for (;;) {
        if (!reader.line(line)) return false;
        char* end = nullptr;
        // strtoul stops at the first character that is no hex digit, so "1a;x=y" gives 26 and the
        // extension is ignored. A line without digits leaves end at its start and is refused.
        const unsigned long size = std::strtoul(line.c_str(), &end, 16);
        if (end == line.c_str()) return false;
        if (size == 0) break;
        // The second read takes the line end that follows the chunk's data.
        if (!reader.exactly(size, body) || !reader.line(line)) return false;
    }
    do {  // trailers up to the empty line
        if (!reader.line(line)) return false;
    } while (line != "\r\n" && line != "\n");
    return true;
}

bool send_all(SocketStream& socket, std::string_view data) {
    return socket.write(data.data(), data.size()) == data.size();
}

bool wants_close(const OriginRequest& request) {
    const std::string connection = request.header("Connection");
    if (equal_ignoring_case(connection, "close")) return true;
    return request.version == "HTTP/1.0" && !equal_ignoring_case(connection, "keep-alive");
}

}  // namespace

// The first matching field wins. A missing field and an empty one both give "", which has_header
// tells apart.
std::string header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_case(key, name)) return value;
    return "";
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return equal_ignoring_case(field.first, name); });
}

std::string gzip_data(std::string_view data) {
    z_stream stream{};
    // Window bits of 31 are 15 for the largest window plus 16 for a gzip wrapper instead of a zlib
    // one. The output is sized by deflateBound so that one deflate call can finish.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

HttpOrigin::HttpOrigin(Script script) : script_(std::move(script)) {
    if (!listener_.listen(HostPort("127.0.0.1", 0))) return;
    port_ = listener_.local_port();
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined before the connections are touched, so none can be added meanwhile.
// mutex_ is released before their threads are joined because serve() takes it at its end; holding
// it would deadlock.
HttpOrigin::~HttpOrigin() {
    listener_.shutdown();
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto& connection : connections_) connection.socket.shutdown();
    }
    // No connection comes any more: the list stays as it is while the threads end.
    for (auto& connection : connections_) connection.thread.join();
}

std::string HttpOrigin::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpOrigin::url(std::string_view path) const {
    return "http://" + authority() + std::string(path);
}

// Counts every connection accepted so far, finished ones included.
std::size_t HttpOrigin::connections() {
    std::lock_guard<std::mutex> hold(mutex_);
    return connections_.size();
}

std::vector<OriginRequest> HttpOrigin::requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

// A request counts once it is fully read, before its reply is made, so true does not mean that the
// client has been answered.
bool HttpOrigin::wait_for_requests(std::size_t count, int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return requests_.size() >= count; });
}

// True at once when no connection was ever made. A kept-alive connection counts as busy until it
// ends, even between requests.
bool HttpOrigin::wait_until_idle(int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
        return std::all_of(connections_.begin(), connections_.end(),
                           [](const Connection& c) { return c.finished; });
    });
}

void HttpOrigin::accept_loop() {
    int descriptor = -1;
    while (listener_.accept(descriptor)) {
        std::lock_guard<std::mutex> hold(mutex_);
        // The thread keeps a reference to this element, so the container must not move its
        // elements as it grows. Numbers start at 0 in order of acceptance.
        Connection& connection = connections_.emplace_back(descriptor);
        const std::size_t number = connections_.size() - 1;
        connection.thread = std::thread([this, &connection, number] { serve(connection, number); });
        changed_.notify_all();
    }
}

void HttpOrigin::serve(Connection& connection, std::size_t number) {
    SocketStream& socket = connection.socket;
    socket.set_receive_timeout(60000);
    socket.set_send_timeout(60000);
    ConnectionReader reader(socket);
    for (;;) {
        OriginRequest request;
        request.connection = number;
        if (!read_head(reader, request)) break;
        const std::string length = request.header("Content-Length");
        request.chunked = request.header("Transfer-Encoding").find("hunked") != std::string::npos;
        const bool has_body = request.chunked || std::strtoull(length.c_str(), nullptr, 10) > 0;
        // Sent before the body is read, since a client that expects it may hold the body back
        // until then.
        if (has_body && equal_ignoring_case(request.header("Expect"), "100-continue") &&
            !send_all(socket, "HTTP/1.1 100 Continue\r\n\r\n"))
            break;
        if (request.chunked) {
            if (!read_chunked_body(reader, request.body)) break;
        } else if (!length.empty() &&
                   !reader.exactly(std::strtoull(length.c_str(), nullptr, 10), request.body)) {
            break;
        }
        {
            // Recorded before the answer, so a test that has received the reply finds the request
            // in requests().
            std::lock_guard<std::mutex> hold(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
        }
        if (!answer(socket, request)) break;
    }
    socket.shutdown();
    socket.close();
    // The socket is closed before finished is set, so wait_until_idle() returning true means that
    // the connections are closed.
    std::lock_guard<std::mutex> hold(mutex_);
    connection.finished = true;
    changed_.notify_all();
}

bool HttpOrigin::answer(SocketStream& socket, const OriginRequest& request) {
    // Called without mutex_, so scripts may run at the same time for different connections and
    // must guard state they share.
    OriginReply reply = script_(request);
    for (int code : reply.interim)
        if (!send_all(socket, "HTTP/1.1 " + std::to_string(code) + " Interim\r\n\r\n")) return false;

    std::string body = reply.echo ? request.head + request.body : reply.body;
    HeaderList headers = reply.headers;
    // Compressed before the framing is chosen, so an added Content-Length counts the compressed
    // bytes.
    if (reply.gzip) {
        body = gzip_data(body);
        headers.emplace_back("Content-Encoding", "gzip");
    }
    const bool bodyless = request.method == "HEAD" || reply.status == 204 || reply.status == 304;
    const bool no_length_header = reply.status == 204 || reply.status == 304;
    switch (reply.framing) {
    case OriginReply::Framing::length:
        // A length set by the script stands, even one that differs from the body. A HEAD reply
        // states the size of the body it leaves out.
        if (!no_length_header && !has_header(headers, "Content-Length"))
            headers.emplace_back("Content-Length", std::to_string(body.size()));
        break;
    case OriginReply::Framing::chunked:
        headers.emplace_back("Transfer-Encoding", "chunked");
        break;
    case OriginReply::Framing::close:
        if (reply.version != "HTTP/1.0") headers.emplace_back("Connection", "close");
        break;
    }
    // Setting cut_after closes the connection even when it is larger than the body.
    const bool close_after = reply.close || reply.framing == OriginReply::Framing::close ||
                             reply.cut_after != std::string::npos || wants_close(request);
    if (close_after && reply.framing != OriginReply::Framing::close)
        headers.emplace_back("Connection", "close");

    std::string head = reply.version + " " + std::to_string(reply.status) + " " + reply.reason +
                       "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!send_all(socket, head)) return false;
    if (bodyless) return !close_after;

    // The length header still tells the full size: a body of 10 bytes cut after 4 announces 10,
    // sends 4 and closes.
    const std::size_t sent_size = std::min(body.size(), reply.cut_after);
    const std::string_view sent(body.data(), sent_size);
    if (reply.framing == OriginReply::Framing::chunked) {
        constexpr std::size_t kChunk = 16000;
        for (std::size_t at = 0; at < sent.size(); at += kChunk) {
            const std::string_view piece = sent.substr(at, kChunk);
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
            if (!send_all(socket, size_line) || !send_all(socket, piece) ||
                !send_all(socket, "\r\n"))
                return false;
        }
        // A cut body gets no last chunk, so the client can tell that it is incomplete. An empty
        // body consists of the last chunk alone.
        if (sent_size == body.size() && !send_all(socket, "0\r\n\r\n")) return false;
    } else if (!send_all(socket, sent)) {
        return false;
    }
    return !close_after;
}

}  // namespace kelp::test
