#include "engine/relay/response_relay.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/traffic/header_trace.h"
#include "foundation/http/body_writer.h"
#include "foundation/http/content_decoding.h"
#include "foundation/log/log.h"
#include "foundation/streams/stream_copy.h"
#include "foundation/text/strings.h"

namespace kelp {

namespace {

constexpr std::uint64_t kWholeStream = std::numeric_limits<std::uint64_t>::max();

void log_receive_error(const Stream& source) {
    log_error("Error receiving from server: " + source.error_message());
}

void log_send_error(const Stream& writer) {
    log_error("Error sending to client: " + writer.error_message());
}

bool below_http_1_1(const HttpMessage& message) {
    return message.version().compare(HttpVersion{1, 1}) < 0;
}

// The body goes to the client with neither a length nor chunks: only the close ends it.
bool ends_with_the_connection(const HttpResponse& response, const HttpRequest& request) {
    return response.has_body(request) && response.header("Content-Length").empty() &&
           !response.header_starts_with("Transfer-Encoding", "chunked");
}

// While it lives, what the relay has written reaches the client before the relay waits
// for more from the server.
class FlushWhileWaiting {
public:
    FlushWhileWaiting(ResponseClient& client, Stream& body_writer) : client_(client) {
        client_.flush_while_waiting(&body_writer);
    }
    ~FlushWhileWaiting() { client_.flush_while_waiting(nullptr); }
    FlushWhileWaiting(const FlushWhileWaiting&) = delete;
    FlushWhileWaiting& operator=(const FlushWhileWaiting&) = delete;

private:
    ResponseClient& client_;
};

// Gathers the small writes of tokens into pieces of up to kPiece bytes for the body
// writer, so that a page goes to the client in a few large chunks and sends.
class GatheringWriter final : public Stream {
public:
    static constexpr std::size_t kPiece = 65536;

    explicit GatheringWriter(Stream& target) : target_(target) {}

    std::size_t write(const void* data, std::size_t n) override { return add(data, n) ? n : 0; }
    // The token's text form; false once the body writer failed.
    bool add(const HtmlToken& token) {
        std::string_view text;
        if (!token.held_text(text)) return token.write_to(*this);
        return text.empty() || add(text.data(), text.size());
    }
    // Passes the gathered bytes on and flushes the body writer.
    bool flush() override { return pass_on() && target_.flush(); }
    int last_error() const override { return target_.last_error(); }
    std::string error_text(int code) const override { return target_.error_text(code); }

private:
    // The room the gathered bytes have, before a large token makes it grow.
    static constexpr std::size_t kRoom = 2 * kPiece;

    bool add(const void* data, std::size_t n) {
        if (n - 1 < room_ - used_ && !failed_) {  // n from 1 up to the room left
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
            return used_ < kPiece || pass_on();
        }
        return add_beyond_room(data, n);
    }
    bool add_beyond_room(const void* data, std::size_t n) {
        if (failed_) return false;
        if (n == 0) return true;
        if (used_ == 0 && n >= kPiece) {
            // A large token goes on as it is.
            failed_ = target_.write(data, n) != n;
            return !failed_;
        }
        const std::size_t room = std::max(kRoom, used_ + n);
        std::unique_ptr<char[]> buffer(new char[room]);
        if (used_ > 0) std::memcpy(buffer.get(), buffer_.get(), used_);
        buffer_ = std::move(buffer);
        room_ = room;
        return add(data, n);
    }
    bool pass_on() {
        if (!failed_ && used_ > 0) failed_ = !target_.write_string(std::string_view(buffer_.get(), used_));
        used_ = 0;
        return !failed_;
    }

    Stream& target_;
    std::unique_ptr<char[]> buffer_;
    std::size_t room_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// A body that failed after its head was sent: a client that cannot tell a cut body from a
// whole one by its framing learns of it from a reset connection.
bool body_failed(const HttpResponse& response, const HttpRequest& request, ResponseClient& client) {
    if (ends_with_the_connection(response, request)) client.reset_connection();
    return false;
}

}  // namespace

bool is_interim_status(int status) { return status >= 100 && status < 200 && status != 101; }

bool read_final_response(HttpResponse& response, Stream& server_reader, HeaderTrace& trace, int& interim) {
    interim = 0;
    for (;;) {
        if (!response.read_headers(server_reader)) return false;
        const bool is_interim = is_interim_status(response.status());
        // A server that sends interim answers without end must not flood the log.
        log_proxy().log(is_interim && interim > 0 ? kLogDebug : kLogInfo, "Response: " + response.first_line());
        trace.write("Received response", response);
        if (!is_interim) return true;
        if (++interim > kMaxInterimResponses) return false;
    }
}

bool read_final_response(HttpResponse& response, Stream& server_reader, HeaderTrace& trace) {
    int interim = 0;
    return read_final_response(response, server_reader, trace, interim);
}

bool content_kind_from_type(std::string_view content_type, ContentType& kind, std::string& mime) {
    const std::string type = to_lower(trim(content_type.substr(0, content_type.find(';'))));
    const ContentType before = kind;
    if (type == "text/plain") {
        if (kind != content_type::any) return false;
        kind = content_type::text_plain;
        mime = type;
    } else if (!type.empty()) {
        const ContentType id = content_type_from_mime(type);
        if (id == content_type::any) return false;
        kind = id;
        mime = type;
    }
    return kind != before;
}

void prepare_client_response(HttpResponse& response, const HttpRequest& request, bool keep_length,
                             ResponseClient& client) {
    if (is_decoded_coding(response.header("Content-Encoding"))) {
        response.remove_header("Content-Encoding");
        keep_length = false;
    }
    const bool length_given = !response.header("Content-Length").empty() ||
                              !response.header("Transfer-Encoding").empty();
    if (!response.keep_alive() && !length_given) keep_length = false;
    response.remove_connection_options();
    response.remove_header("Keep-Alive");
    response.remove_header("Connection");
    response.set_version(HttpVersion{1, 1});

    const bool old_client = below_http_1_1(request);
    if (!response.has_body(request)) {
        // Nothing follows the head; a length it no longer knows is left out.
        if (!keep_length) response.remove_header("Content-Length");
    } else if (!keep_length) {
        response.remove_header("Content-Length");
        if (old_client) {
            // No chunked coding below HTTP/1.1: the body ends with the connection.
            response.remove_header("Transfer-Encoding");
            client.set_keep_alive(false);
        } else {
            response.set_header("Transfer-Encoding", "Chunked");
        }
    } else if (old_client && response.header_starts_with("Transfer-Encoding", "chunked")) {
        response.remove_header("Transfer-Encoding");
        client.set_keep_alive(false);
    }
    response.set_header("Connection", client.keep_alive() ? "Keep-Alive" : "Close");
}

bool relay_body(Stream& source, HttpResponse& response, const HttpRequest& request, bool keep_length,
                ResponseClient& client) {
    prepare_client_response(response, request, keep_length, client);
    const std::unique_ptr<BodyWriter> writer = response.body_writer(client.writer(), request);
    // When the body's first bytes are at hand the head waits for them, so that a small
    // answer leaves in one send; else it goes at once.
    if (!(source.readable_now() ? client.write_head(response) : client.send_head(response))) return false;
    {
        const FlushWhileWaiting flushing(client, *writer);
        if (copy_stream(source, *writer, kWholeStream) && writer->finish()) return true;
    }
    if (source.last_error() != 0) {
        log_receive_error(source);
    } else if (writer->last_error() == 0) {
        log_error("Transfer error");
    } else {
        // A client that took nothing, not even the head, failed at the head.
        if (client.head_unsent()) return false;
        log_send_error(*writer);
    }
    return body_failed(response, request, client);
}

bool send_response_head_only(HttpResponse& response, const HttpRequest& request, bool keep_length,
                             ResponseClient& client) {
    prepare_client_response(response, request, keep_length, client);
    return client.send_head(response);
}

bool relay_tokens(TokenSource& tokens, Stream& body_reader, const HttpResponse& response,
                  const HttpRequest& request, ResponseClient& client) {
    const std::unique_ptr<BodyWriter> writer = response.body_writer(client.writer(), request);
    // Tokens are small: they reach the body writer gathered.
    GatheringWriter gathered(*writer);
    const FlushWhileWaiting flushing(client, gathered);
    HtmlTokenPtr token;
    bool written = true;
    while (written && tokens.get_token(token)) {
        // A stage may hand on no token.
        if (token && !gathered.add(*token)) written = false;
        recycle_token(std::move(token));
    }
    if (written) written = gathered.flush();
    if (!written) {
        log_send_error(*writer);
        return body_failed(response, request, client);
    }
    if (body_reader.last_error() != 0) {
        log_receive_error(body_reader);
        return body_failed(response, request, client);
    }
    if (writer->finish()) return true;
    log_send_error(*writer);
    return body_failed(response, request, client);
}

}  // namespace kelp
