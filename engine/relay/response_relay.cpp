#include "engine/relay/response_relay.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "engine/traffic/header_trace.h"
#include "foundation/http/body_writer.h"
#include "foundation/http/content_decoding.h"
#include "foundation/log/log.h"
#include "foundation/streams/buffered_stream.h"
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
    if (!client.send_head(response)) return false;
    if (copy_stream(source, *writer, kWholeStream) && writer->finish()) return true;
    if (source.last_error() != 0)
        log_receive_error(source);
    else if (writer->last_error() == 0)
        log_error("Transfer error");
    else
        log_send_error(*writer);
    return false;
}

bool send_response_head_only(HttpResponse& response, const HttpRequest& request,
                             ResponseClient& client) {
    prepare_client_response(response, request, false, client);
    return client.send_head(response);
}

bool relay_tokens(TokenSource& tokens, Stream& body_reader, const HttpResponse& response,
                  const HttpRequest& request, ResponseClient& client) {
    const std::unique_ptr<BodyWriter> writer = response.body_writer(client.writer(), request);
    // Tokens are small: they reach the body writer gathered, in pieces of its own size.
    BufferedStream gathered(*writer, BufferedStream::kMaximumCapacity);
    HtmlTokenPtr token;
    bool written = true;
    while (written && tokens.get_token(token)) {
        // A stage may hand on no token.
        if (token && !token->write_to(gathered)) written = false;
        token.reset();
    }
    if (written) written = gathered.flush();
    if (!written) {
        log_send_error(*writer);
        return false;
    }
    if (body_reader.last_error() != 0) {
        log_receive_error(body_reader);
        return false;
    }
    if (writer->finish()) return true;
    log_send_error(*writer);
    return false;
}

}  // namespace kelp
